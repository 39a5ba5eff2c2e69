/*
 * Hands one JSON value to four independent readers, each in its own try block, so a FormatError
 * from one still lets the next run; any other exception escapes and ends the run as a crash.
 */
#include "fuzz_support.h"
#include "records/identity/directory_records.h"
#include "records/json_input.h"
#include "records/wire_rules.h"

#include <exception>

using namespace vandrel;

// The company directory's replies: the data of each operation and a refusal's data under the
// first byte's action code. Each either decodes or throws FormatError.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Without a first byte, size - 1 would wrap around and data[0] would read past the input.
    if (size == 0)
        return 0;
    const std::optional<Json> json = parseOutsideJson(fuzz::text(data + 1, size - 1));
    if (!json)
        return 0;
    try {
        for (const DirectoryPerson& person : directoryPeopleFromData(*json)) {
            if (person.staffId < 1)
                __builtin_trap();
        }
    } catch (const FormatError&) {
    }
    try {
        for (const DirectoryDepartment& department : directoryDepartmentPageFromData(*json).departments) {
            if (department.path.isEmpty() || department.path.last() != department.name)
                __builtin_trap();
        }
    } catch (const FormatError&) {
    }
    try {
        const DirectorySelectionSnapshot snapshot = directorySelectionSnapshotFromData(*json);
        if (snapshot.members.size() != snapshot.uniqueTotal || snapshot.uniqueTotal < 1)
            __builtin_trap();
    } catch (const FormatError&) {
    }
    // The remainder keeps the code within 46000..46009: a first byte of 13 gives 46003.
    try {
        (void)DirectoryRejection::fromEnvelope(46000 + data[0] % 10, imField(*json, "data"));
    } catch (const FormatError&) {
    }
    return 0;
}
