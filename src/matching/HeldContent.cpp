#include "matching/HeldContent.h"

namespace quorvin {

bool HeldContent::isHeldBy(const ReminderPayload &payload) const
{
    if (payload.content_hash == contentHash) {
        return true;
    }
    if (payload.list_name == listName) {
        return false;
    }
    // Every other part of the fingerprint is a field of the hash of its own, so a hash that
    // matches with the old name put back says the name is all that changed.
    ReminderPayload renamedBack = payload;
    renamedBack.list_name = listName;
    renamedBack.fingerprint = fingerprint;
    return renamedBack.withContentHash().content_hash == contentHash;
}

} // namespace quorvin
