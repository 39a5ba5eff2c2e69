/*
 * Turns a failure into its stored record and back, and into text for logs. The names come from the
 * enum table in the header, so writing and reading share one spelling.
 */
#include "records/assistant/assistant_contract.h"

namespace vandrel {

Json AssistantFailureMeta::toJson() const
{
    Json object = Json::object();
    object["error_kind"] = std::string(assistantEnumName(errorKind));
    object["retriable"] = retriable;
    return object;
}

AssistantFailureMeta AssistantFailureMeta::fromJson(const Json& object)
{
    // A missing error_kind, a non-string one and an unknown name all leave `kind` empty and so end
    // in the same error.
    const auto kindIt = object.find("error_kind");
    std::optional<AssistantErrorKind> kind;
    if (kindIt != object.end() && kindIt->is_string())
        kind = assistantEnumFromName<AssistantErrorKind>(kindIt->get_ref<const std::string&>());
    if (!kind)
        throw FormatError(QStringLiteral("error_kind has an unsupported value"));
    // Only a JSON boolean passes; 0, 1 or "true" is refused rather than converted.
    const auto retriableIt = object.find("retriable");
    if (retriableIt == object.end() || !retriableIt->is_boolean())
        throw FormatError(QStringLiteral("retriable must be a bool"));
    return AssistantFailureMeta{*kind, retriableIt->get<bool>()};
}

QString AssistantException::toString() const
{
    return QStringLiteral("AssistantException(kind: ") + assistantEnumDebugText(m_kind)
           + QStringLiteral(", retriable: ")
           + (m_retriable ? QStringLiteral("true") : QStringLiteral("false")) + u')';
}

const char* AssistantException::what() const noexcept
{
    // A fixed text per kind, so what() never allocates; toString() gives the full form.
    static constexpr std::array<const char*, 7> texts = {
        "AssistantException(unauthenticated)", "AssistantException(forbidden)",
        "AssistantException(timeout)",         "AssistantException(unavailable)",
        "AssistantException(badResponse)",     "AssistantException(unknown)",
        "AssistantException(interrupted)",
    };
    // The kind's number is the index, so the texts must keep the enum's order and a new kind needs
    // its entry here.
    return texts.at(static_cast<size_t>(m_kind));
}

} // namespace vandrel
