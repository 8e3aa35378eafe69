#pragma once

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
