#pragma once

#include "matching/HeldContent.h"
#include "model/DigestText.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace quorvin {

// What one sync pass leaves for the next: kept by the service in memory, read and written by its
// passes. A quit forgets it, which costs at most a repeated pull or upload; what must outlive a
// quit (the uploads in doubt) is kept on disk elsewhere. Everything but `lastPullCursor` belongs
// to one account's sync state: clearForClearedState() drops it when that state is cleared.
struct CloudSyncCarryOver {
    // Where the next pass pulls from when an apply left items the store refused: the cursor that
    // pull started from, so that they come again. Set by that apply; cleared by the apply of the
    // repeated pull and by a pass that pulls everything.
    std::optional<QString> pullRetryCursor;
    // The cursor the last pull started from; empty for a full snapshot. Set by every pull before
    // anything reads it, so nothing clears it.
    QString lastPullCursor;
    // Local reminders whose server item an apply gave to a fresh local reminder. Nothing changed
    // them here, so no journal change would ever carry them up: the next push sends them as
    // items of their own. Filled by the apply; the push that goes through clears those it sent.
    QSet<QString> localRemindersAwaitingUpload;
    // Mapped reminders an apply found newer here than the server's copy (it skipped the item) with
    // no change of the journal's left to carry them up: the server took an older version of this
    // computer's meanwhile. The next push sends them. Filled by the apply; the push that goes
    // through clears those it sent.
    QSet<QString> newerHereThanTheServer;
    // Local lists the service deleted that the store keeps (a database's built-in one, which it
    // never lets go): the next push creates them on the service again. Filled by the apply; the
    // push that goes through clears those it sent.
    QSet<QString> localListsAwaitingUpload;
    // Reminders an apply wrote whose echo waits for the next push (the apply kept the push
    // cursor), as the apply left them. One still so has no change of this machine's to send: its
    // upload must not bring back a server item that another device deleted meanwhile. Filled by
    // the apply; cleared by the push that goes through.
    QHash<QString, HeldContent> appliedContents;
    // The same of lists, with the name each apply left in them: one still so named has no change
    // of this machine's to send, and sent back it would undo a later rename on another device.
    QHash<QString, QString> appliedListNames;
    // Reminders as the last apply that wrote each one left it, until this machine uploads it: one
    // still so holds the service's version, a later one than any upload of this machine's made
    // before that apply. Such an upload whose answer was never heard (a kill, a lost answer) can
    // still land on the service after the pull that brought the later version. Filled by every
    // apply; an upload of the reminder lets its entry go.
    QHash<QString, HeldContent> pulledContents;
    // Reminders whose upload in doubt a pass's first pull found, with the content they went up
    // with: one still so is left be by that pass's push (the server holds it, maybe edited since
    // by another device, which the apply then brings here). Filled at a pass's start; cleared by
    // the push that goes through.
    QHash<QString, HeldContent> adoptedWithoutChange;
    // Reminders whose upload the service answered in a push that did not go through (a later
    // request of it failed), with the content they went up with: the push that goes again sends
    // the same changes, and one still so has nothing of this machine's left to send. Its server
    // item gone since was deleted by another device, which had it: it is not made anew. Filled
    // by each answered upload; cleared by the push that goes through.
    QHash<QString, HeldContent> uploadedContents;
    // Reminders an apply moved out of a list the service deleted, with what the move left in each
    // and when it changed last before it. The move is the sync's, no change of the user's: while a
    // reminder is still as it left it, a server copy changed after that date is the newer one.
    // Filled by the apply, which lets go of those changed since.
    struct KeptFromDeletedList {
        HeldContent left;
        QDateTime changedBefore;
    };
    QHash<QString, KeptFromDeletedList> keptFromDeletedLists;

    void clearForClearedState()
    {
        pullRetryCursor.reset();
        localRemindersAwaitingUpload.clear();
        newerHereThanTheServer.clear();
        localListsAwaitingUpload.clear();
        appliedContents.clear();
        appliedListNames.clear();
        pulledContents.clear();
        adoptedWithoutChange.clear();
        uploadedContents.clear();
        keptFromDeletedLists.clear();
    }
};

} // namespace quorvin
