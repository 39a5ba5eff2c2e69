/*
 * Screens what the hub answers before other code reads it. The data of a command must be a JSON
 * object, and the contract list of a status reply must be well formed as a whole before one
 * revision is taken from it. Broken shapes leave as ArtifactFormatException, while an absent
 * contract is an ordinary empty result.
 */
#include "records/artifact/artifact_hub_commands.h"

#include <cstdint>
#include <limits>
#include <string>

namespace vandrel {

namespace {

[[noreturn]] void throwInvalidContracts()
{
    throw ArtifactFormatException::invalid(QStringLiteral("contracts"));
}

} // namespace

const Json& artifactHubCommandData(const ArtifactHubCommandResult& result)
{
    // The ok flag is not consulted here, so a failed result without an object in data raises too.
    // The returned reference points into result and lives no longer than it.
    if (!result.data.is_object())
        throw ArtifactFormatException::invalid(QStringLiteral("command_data"));
    return result.data;
}

bool isArtifactHubRetriableKind(ArtifactTransportErrorKind kind)
{
    switch (kind) {
    case ArtifactTransportErrorKind::unavailable:
    case ArtifactTransportErrorKind::expired:
    case ArtifactTransportErrorKind::originMissing:
    case ArtifactTransportErrorKind::previewFailed:
        return true;
    // A kind added to the enum later counts as final until it is listed above.
    default:
        return false;
    }
}

std::optional<qint64> artifactContractRevisionOf(const Json& statusData)
{
    if (!statusData.is_object())
        throwInvalidContracts();
    const auto found = statusData.find("contracts");
    if (found == statusData.end() || found->is_null())
        return std::nullopt;
    const Json& contracts = *found;
    if (!contracts.is_array() || contracts.size() > size_t(kArtifactHubMaxContracts))
        throwInvalidContracts();

    // The loop goes on after a match, so a broken entry behind it still refuses the whole list.
    std::optional<qint64> revision;
    const std::string* previousId = nullptr;
    for (const Json& entry : contracts) {
        if (!entry.is_object() || entry.size() != 2)
            throwInvalidContracts();
        const auto id = entry.find("id");
        const auto rev = entry.find("revision");
        if (id == entry.end() || rev == entry.end() || !id->is_string() || !rev->is_number_integer())
            throwInvalidContracts();
        // A revision past 64 bits is refused rather than read as another number.
        if (rev->is_number_unsigned()
                ? rev->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max())
                      || rev->get<std::uint64_t>() < 1
                : rev->get<std::int64_t>() < 1)
            throwInvalidContracts();
        const std::string& idText = id->get_ref<const std::string&>();
        // Byte order, as the hub sorts them.
        if (previousId && !(*previousId < idText))
            throwInvalidContracts();
        // Points into statusData, so no id is copied.
        previousId = &idText;
        // The range check above keeps the cast to qint64 from wrapping.
        if (idText == kArtifactContractId)
            revision =
                rev->is_number_unsigned() ? qint64(rev->get<std::uint64_t>()) : rev->get<std::int64_t>();
    }
    return revision;
}

} // namespace vandrel
