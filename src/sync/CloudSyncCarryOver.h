#pragma once

#include "model/DigestText.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace quorvin {

// What one sync pass leaves for the next: kept by the service, read and written by its passes.
struct CloudSyncCarryOver {
    // Where the next pass pulls from when an apply left items the store refused: the cursor that
    // pull started from, so that they come again.
    std::optional<QString> pullRetryCursor;
    // The cursor the last pull started from; empty for a full snapshot.
    QString lastPullCursor;
    // Local reminders whose server item an apply gave to a fresh local reminder. Nothing changed
    // them here, so no journal change would ever carry them up: the next push sends them as
    // items of their own.
    QSet<QString> localRemindersAwaitingUpload;
    // Local lists the service deleted that the store keeps (a database's built-in one, which it
    // never lets go): the next push creates them on the service again.
    QSet<QString> localListsAwaitingUpload;
    // Reminders an apply wrote whose echo waits for the next push (the apply kept the push
    // cursor), as the apply left them. One still so has no change of this machine's to send: its
    // upload must not bring back a server item that another device deleted meanwhile.
    QHash<QString, DigestText> appliedContentHashes;
    // Reminders whose upload as a new server item got no answer (the connection went, the server
    // failed, the request was cancelled): the server may hold the item all the same. Each with
    // the creation date it went up with, by which the next pull finds the item even when another
    // device has edited it meanwhile, and the content it went up with.
    struct UnconfirmedUpload {
        QString createdAt;
        DigestText contentHash;
    };
    QHash<QString, UnconfirmedUpload> unconfirmedUploads;
    // Those of them the next pull found, still as they went up: the push leaves them be (the
    // server holds them, maybe edited since by another device, which the apply then brings here).
    QHash<QString, DigestText> adoptedWithoutChange;
    // A list whose create went out and got no answer: the server may hold it. The name it went
    // up with and the pull cursor of the state it went up from.
    struct ListCreateInDoubt {
        QString name;
        QString pullCursor;
    };
    // By local list id: the next push looks for each in a pull from that cursor before it
    // creates the list again.
    QHash<QString, ListCreateInDoubt> listCreatesInDoubt;
};

} // namespace quorvin
