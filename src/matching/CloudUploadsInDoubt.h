#pragma once

#include "matching/CloudIDMappingIndex.h"
#include "matching/HeldContent.h"
#include "model/SyncResponseEnvelope.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quorvin {

class DiagnosticSink;
class UserDefaults;

// The uploads of this account that went out and whose answer is not recorded: a new reminder's
// upsert, a list's create. The server may hold what each made while nothing here maps it, so the
// next pull looks for it before it goes up again. An entry is on the disk (a line in a file beside
// the settings) before its request goes out, so a quit or a kill while the answer is on its way
// keeps it; the recorded answer clears it. The owner clears the whole with the cloud-side sync
// state: what the server of another account or token holds was never made by these uploads.
class CloudUploadsInDoubt {
public:
    // What tells the server item such an upload made in a later pull, also once another device
    // edited it and dropped this machine's source id on the way: the creation date it went up
    // with, and, where reminders share that date, the fields as sent.
    struct ReminderUpload {
        QString createdAt;
        std::optional<QString> sourceItemID;
        QString title;
        std::optional<QString> notes;
        std::optional<QString> dueDate;
        std::optional<QString> serverListID;
        // The reminder as it went up: one found still so has nothing to send.
        HeldContent content;
        // The server items the reminder was mapped to as it went up: a mapping to another one
        // means the answer was recorded.
        QStringList mappedBefore;
    };
    struct ListCreate {
        QString name;
        QString source;
        QString sourceListID;
    };
    // Local id -> the server id found for it.
    struct Found {
        QHash<QString, QString> reminders;
        QHash<QString, QString> lists;
        // The found reminders as they went up.
        QHash<QString, HeldContent> contents;
        // Server items found for reminders no longer here (deleted since their upload went out).
        QStringList orphans;
    };

    // With settings kept in a file, the entries live in "<settings file>.uploads-in-doubt" and are
    // read back here; otherwise only in memory.
    CloudUploadsInDoubt(UserDefaults &defaults, DiagnosticSink &log);

    bool isEmpty() const { return m_reminders.isEmpty() && m_lists.isEmpty(); }
    const QHash<QString, ReminderUpload> &reminderUploads() const { return m_reminders; }
    const QHash<QString, ListCreate> &listCreates() const { return m_lists; }

    // Records an upload about to go out, on the disk when this returns; it replaces an earlier one
    // of the same reminder or list. False when the file could not be written (failure() says why):
    // the request must not go out, since nothing could find what it made.
    [[nodiscard]] bool noteReminderUpload(const QString &localID, const ReminderUpload &upload);
    [[nodiscard]] bool noteListCreate(const QString &localListID, const ListCreate &create);
    // The answer is recorded in the mappings, or a refusal said nothing was made. The line that
    // says so goes to the disk with the next one written: until then, the mapping made since
    // tells a start that the entry is done with (see settle()).
    void forgetReminderUpload(const QString &localID);
    void forgetListCreate(const QString &localListID);
    const std::optional<QString> &failure() const { return m_failure; }

    // Takes one pull that covers the time since the uploads went out (a full snapshot, or the
    // changes since the pull cursor saved before them) and returns the server items found for
    // them. An entry is found only when exactly one unmapped server item fits it and it fits no
    // other entry: a reminder's by this machine's source id, else by its creation date (narrowed
    // by the fields as sent where several share it); a list's by its source list id, else, where
    // the server keeps none, by its name. Found entries are done with, and so are those whose
    // reminder or list was mapped since (the answer was recorded, or a pull matched it) or is no
    // longer here (`reminderHere`, `listHere`): what is found for a reminder no longer here is
    // returned among the orphans. The rest wait for the next pull or for their upload to go out
    // again.
    Found settle(const SyncResponseEnvelope &pulled, const CloudIDMappingIndex &reminderMappings,
        const CloudIDMappingIndex &listMappings, const std::function<bool(const QString &)> &reminderHere,
        const std::function<bool(const QString &)> &listHere);

    // Forgets every entry, on the disk too.
    void clear();

private:
    void load();
    bool write(const QByteArray &line);
    void forget(const QByteArray &line);

    DiagnosticSink &m_log;
    std::optional<QString> m_path;
    QHash<QString, ReminderUpload> m_reminders;
    QHash<QString, ListCreate> m_lists;
    // Lines of forgotten entries not yet on the disk, and how many lines the file holds.
    QByteArray m_pendingLines;
    qsizetype m_linesOnDisk = 0;
    std::optional<QString> m_failure;
};

} // namespace quorvin
