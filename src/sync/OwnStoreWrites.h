#pragma once

#include "sync/OwnStoreWriter.h"

namespace quorvin {

// Holds the refreshes for as long as it lives (a failure included), then hands over the reminders
// written meanwhile, with what they held once written where that is known.
struct OwnStoreWrites {
    explicit OwnStoreWrites(OwnStoreWriter &writer)
        : owner(writer)
    {
        owner.beginOwnStoreWrites();
    }
    ~OwnStoreWrites() { owner.endOwnStoreWrites({reminderIDs, {}, reminderContents, {}}); }
    OwnStoreWrites(const OwnStoreWrites &) = delete;
    OwnStoreWrites &operator=(const OwnStoreWrites &) = delete;
    OwnStoreWriter &owner;
    QSet<QString> reminderIDs;
    QHash<QString, HeldContent> reminderContents;
};

} // namespace quorvin
