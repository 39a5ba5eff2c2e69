#pragma once

#include "base/errors.h"
#include "base/json.h"

#include <QString>

#include <array>
#include <exception>
#include <optional>
#include <string_view>

namespace vandrel {

// What every assistant provider promises the rest of the assistant about failures: one
// exception type with a kind and a retriable flag, the failure record a failed answer keeps,
// and the result records of the history store, which report and never fail.

enum class AssistantErrorKind {
    unauthenticated,
    forbidden,
    timeout,
    unavailable,
    badResponse,
    unknown,
    interrupted
};
enum class AssistantStoreFailureKind { read, corrupt, write, retired, unknown };
enum class AssistantMessageRole { user, assistant };
enum class AssistantMessageStatus { pending, completed, failed };
enum class AssistantResultState { success, empty, insufficient, unavailable };
enum class AssistantPromptTier { primary, more };

template <typename E> struct AssistantEnumInfo;

#define VANDREL_ASSISTANT_ENUM_INFO(Type, ...)                                                               \
    template <> struct AssistantEnumInfo<Type> {                                                             \
        static constexpr std::string_view typeName = #Type;                                                  \
        static constexpr auto names = std::to_array<std::string_view>({__VA_ARGS__});                        \
    };

VANDREL_ASSISTANT_ENUM_INFO(AssistantErrorKind, "unauthenticated", "forbidden", "timeout", "unavailable",
                            "badResponse", "unknown", "interrupted")
VANDREL_ASSISTANT_ENUM_INFO(AssistantStoreFailureKind, "read", "corrupt", "write", "retired", "unknown")
VANDREL_ASSISTANT_ENUM_INFO(AssistantMessageRole, "user", "assistant")
VANDREL_ASSISTANT_ENUM_INFO(AssistantMessageStatus, "pending", "completed", "failed")
VANDREL_ASSISTANT_ENUM_INFO(AssistantResultState, "success", "empty", "insufficient", "unavailable")
VANDREL_ASSISTANT_ENUM_INFO(AssistantPromptTier, "primary", "more")

#undef VANDREL_ASSISTANT_ENUM_INFO

// The value name as stored in files, e.g. "badResponse".
template <typename E> constexpr std::string_view assistantEnumName(E value)
{
    return AssistantEnumInfo<E>::names.at(static_cast<size_t>(value));
}

template <typename E> QString assistantEnumNameText(E value)
{
    const std::string_view name = assistantEnumName(value);
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// The value whose name is exactly `name`, or none.
template <typename E> constexpr std::optional<E> assistantEnumFromName(std::string_view name)
{
    const auto& names = AssistantEnumInfo<E>::names;
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name)
            return static_cast<E>(i);
    }
    return std::nullopt;
}

// "AssistantErrorKind.timeout" and the like.
template <typename E> QString assistantEnumDebugText(E value)
{
    const std::string_view type = AssistantEnumInfo<E>::typeName;
    return QString::fromLatin1(type.data(), static_cast<qsizetype>(type.size())) + u'.'
           + assistantEnumNameText(value);
}

// Why a reply failed, as a failed message keeps it.
struct AssistantFailureMeta {
    AssistantErrorKind errorKind = AssistantErrorKind::unknown;
    bool retriable = false;

    // {"error_kind", "retriable"}
    Json toJson() const;
    // Raises FormatError: "error_kind has an unsupported value", "retriable must be a bool".
    static AssistantFailureMeta fromJson(const Json& object);

    friend bool operator==(const AssistantFailureMeta&, const AssistantFailureMeta&) = default;
};

// The one failure that assistant services, the repository and the controller throw to each
// other. Usable as a constant.
class AssistantException : public std::exception {
public:
    AssistantException(AssistantErrorKind kind, bool retriable)
        : m_kind(kind)
        , m_retriable(retriable)
    {
    }

    AssistantErrorKind kind() const { return m_kind; }
    bool retriable() const { return m_retriable; }
    AssistantFailureMeta toFailureMeta() const { return AssistantFailureMeta{m_kind, m_retriable}; }
    // "AssistantException(kind: AssistantErrorKind.timeout, retriable: true)"
    QString toString() const;
    const char* what() const noexcept override;

    friend bool operator==(const AssistantException& a, const AssistantException& b)
    {
        return a.m_kind == b.m_kind && a.m_retriable == b.m_retriable;
    }

private:
    AssistantErrorKind m_kind;
    bool m_retriable;
};

// The outcome of a save, or of a server-side rename or archive.
struct AssistantStoreResult {
    bool ok = true;
    std::optional<AssistantStoreFailureKind> failureKind;

    static AssistantStoreResult success() { return AssistantStoreResult{}; }
    static AssistantStoreResult failure(AssistantStoreFailureKind kind)
    {
        return AssistantStoreResult{false, kind};
    }

    friend bool operator==(const AssistantStoreResult&, const AssistantStoreResult&) = default;
};

} // namespace vandrel
