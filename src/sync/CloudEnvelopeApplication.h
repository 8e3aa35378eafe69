#pragma once

#include "matching/HeldContent.h"
#include "model/SyncResponseEnvelope.h"
#include "sync/RemoteRecurringCompletionPair.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <memory>

namespace quorvin {

class CloudReminderMatchSession;

// One apply of a pulled envelope, shared by its phases (deletes, lists, items). Built before
// anything is written.
struct CloudEnvelopeApplication {
    SyncResponseEnvelope envelope;
    // Matches cloud items to the local reminders as they were before the apply; every write of the
    // apply keeps it current.
    std::shared_ptr<CloudReminderMatchSession> session;
    // Active recurring items by server id, each with the completed copy of an earlier occurrence.
    QHash<QString, RemoteRecurringCompletionPair> pairs;
    // Server ids of those completed copies.
    QSet<QString> pairCompletedIDs;
    // Local ids that items of the envelope claim: never removed as duplicates.
    QSet<QString> protectedLocalReminderIDs;
    QSet<QString> deletedReminderIDs;
    QSet<QString> deletedListIDs;
    // How many items had no mapping when the apply began: about the number of reminders it adds.
    qsizetype unmappedItems = 0;
    // Local changes not uploaded yet as the apply began: reminders changed or made here, and those
    // deleted here, after the journal sequence `pendingSince`. A server copy never overwrites the
    // former (unless it is newer) nor brings the latter back (unless edited after the deletion).
    QSet<QString> pendingLocalIDs;
    QSet<QString> deletedHereIDs;
    QSet<QString> pendingListIDs;
    qint64 pendingSince = 0;

    // Local reminders and lists the apply wrote or removed, which the push cursor may move past,
    // and what it left in them: a change found after the apply that differs from it is the user's.
    QSet<QString> cloudReminderIDs;
    QSet<QString> cloudListIDs;
    // Reminders of lists the server deleted that it did not take, moved here to another list: a
    // change of this machine's to upload, which its own activity entry tells of; with what the
    // move left in each, so that a change made here after it is told from the move.
    QSet<QString> movedOutOfDeletedLists;
    QHash<QString, HeldContent> movedOutContents;
    QHash<QString, HeldContent> writtenContents;
    QHash<QString, QString> writtenListNames;
    // Something was written (or an item reached the item step).
    bool wrote = false;
    // A local change is left that a follow-up pass must upload.
    bool followUp = false;
    // Server ids of items whose write left such a change, and of those the store refused: a
    // refused item needs no follow-up, only the next pass's pull.
    QSet<QString> followUpServerIDs;
    QSet<QString> refusedServerIDs;
    // The local reminders of those writes: they hold more than the server's copy.
    QSet<QString> followUpLocalIDs;
};

} // namespace quorvin
