#pragma once

#include "base/json.h"
#include "records/artifact/artifact_format.h"

#include <QString>

#include <optional>

namespace vandrel {

// How the artifact commands of the Praxen Hub answer: the result of one command, the rule for
// its data, and the contract list of the hub's status reply.

// One command's answer as the hub client hands it over: "ok" false carries an error code
// (possibly none), "ok" true carries the data.
struct ArtifactHubCommandResult {
    bool ok = false;
    std::optional<QString> errorCode;
    Json data;

    friend bool operator==(const ArtifactHubCommandResult&, const ArtifactHubCommandResult&) = default;
};

// The artifact contract the hub offers.
inline constexpr const char* kArtifactContractId = "artifact_contract_v1";
// At most this many contracts in a status reply.
inline constexpr int kArtifactHubMaxContracts = 16;

// The data of a successful command: a JSON object, else "invalid:command_data".
const Json& artifactHubCommandData(const ArtifactHubCommandResult& result);

// Whether the kind of a refused command is worth trying again later.
bool isArtifactHubRetriableKind(ArtifactTransportErrorKind kind);

// The revision of "artifact_contract_v1" in the "contracts" of a status reply's data: none
// when the list is absent or null or lacks that contract. A list of more than 16 entries, an
// entry that is not an object of exactly "id" (text) and "revision" (integer of at least 1),
// or ids not in strictly ascending order raises "invalid:contracts".
std::optional<qint64> artifactContractRevisionOf(const Json& statusData);

} // namespace vandrel
