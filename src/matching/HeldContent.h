#pragma once

#include "model/DigestText.h"
#include "model/ReminderPayload.h"
#include "platform/core/OptionalText.h"

namespace quorvin {

// What a reminder held at one moment, as the sync remembers its own writes and uploads: the
// content hash, and the list name and fingerprint that went into it. A reminder holds it still
// while its hash is the same, or while the name of its list is all that changed: a list renamed
// (here, or by a pull) is the list's change, never one of the reminders in it, so what a write
// left in them stays the write's.
struct HeldContent {
    DigestText contentHash;
    OptionalText listName;
    DigestText fingerprint;

    static HeldContent of(const ReminderPayload &payload)
    {
        return {payload.content_hash, payload.list_name, payload.fingerprint};
    }

    bool isHeldBy(const ReminderPayload &payload) const;
};

} // namespace quorvin
