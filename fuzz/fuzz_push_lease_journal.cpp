#include "fuzz_support.h"
#include "records/im/push_lease_journal.h"

using namespace vandrel;

// The revoke journal as secure storage hands it back. Whatever it reads as writes text that
// reads as the same journal.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const PushLeaseJournal journal = PushLeaseJournal::fromStoredText(fuzz::text(data, size));
    if (!(PushLeaseJournal::fromStoredText(journal.toStoredText()) == journal))
        __builtin_trap();
    return 0;
}
