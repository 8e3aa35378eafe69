/*
 * Keeps a journal of uploads whose answer is not recorded, with one compact JSON line per event,
 * and matches those uploads against a later pull. The constructor calls load(), which replays the
 * noted and forgotten lines in order into two hashes keyed by local id, then rewrites the file if
 * it holds dead lines. noteReminderUpload and noteListCreate append their line before the hash
 * changes. forgetReminderUpload and forgetListCreate change the hash at once but only queue their
 * line, which reaches the disk with the next append or a compaction. settle() drops answered
 * entries, finds server items for the rest and forgets what it found.
 */
#include "matching/CloudUploadsInDoubt.h"

#include "matching/MatchText.h"
#include "matching/Strings.h"
#include "model/DateFormatters.h"
#include "platform/core/DiagnosticSink.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/files/FileError.h"
#include "platform/files/JournalFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quorvin {

using namespace Qt::Literals::StringLiterals;

namespace {

// Passed to companionFilePath, which may give no path; every disk step below is then skipped and
// the entries live only in memory.
const QString fileSuffix = u".uploads-in-doubt"_s;
// The file is rewritten with only the live entries once it holds this many lines and four times
// as many as there are entries: each upload adds two (noted, forgotten), and a long push must not
// rewrite it at every answer.
constexpr qsizetype compactAfter = 256;

// Keys of a line: a reminder noted ("r") or forgotten ("-r"), a list noted ("L") or forgotten
// ("-L"), each with the local id.
const QString keyReminder = u"r"_s;
const QString keyReminderGone = u"-r"_s;
const QString keyList = u"L"_s;
const QString keyListGone = u"-L"_s;

// Compact JSON keeps each entry on one line, so the trailing newline is the only separator the
// journal needs, and load() reads each line back as one object.
QByteArray lineOf(const QJsonObject &entry)
{
    return QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
}

// An absent optional leaves its key out, so optionalText reads it back as nullopt rather than as
// an empty string.
void insertIfPresent(QJsonObject &entry, const QString &key, const std::optional<QString> &value)
{
    if (value) {
        entry.insert(key, *value);
    }
}

// Anything but a JSON string, a missing key included, becomes nullopt; an empty string stays a
// present, empty value.
std::optional<QString> optionalText(const QJsonObject &entry, const QString &key)
{
    const QJsonValue value = entry.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// Each field goes in under a short key that reminderOf reads back, so a key changed here must
// change there too; mappedBefore is left out when empty and reads back as an empty list.
QByteArray reminderLine(const QString &localID, const CloudUploadsInDoubt::ReminderUpload &upload)
{
    QJsonObject entry {{keyReminder, localID}, {u"c"_s, upload.createdAt}, {u"t"_s, upload.title},
        {u"h"_s, upload.content.contentHash.toString()}, {u"f"_s, upload.content.fingerprint.toString()}};
    insertIfPresent(entry, u"ln"_s, std::optional<QString>(upload.content.listName));
    insertIfPresent(entry, u"i"_s, upload.sourceItemID);
    insertIfPresent(entry, u"n"_s, upload.notes);
    insertIfPresent(entry, u"d"_s, upload.dueDate);
    insertIfPresent(entry, u"l"_s, upload.serverListID);
    if (!upload.mappedBefore.isEmpty()) {
        entry.insert(u"m"_s, QJsonArray::fromStringList(upload.mappedBefore));
    }
    return lineOf(entry);
}

// Inverse of reminderLine: plain fields fall back to empty strings when their key is missing,
// optional ones to nullopt, and non-string ids under "m" become empty strings.
CloudUploadsInDoubt::ReminderUpload reminderOf(const QJsonObject &entry)
{
    CloudUploadsInDoubt::ReminderUpload upload;
    upload.createdAt = entry.value(u"c"_s).toString();
    upload.sourceItemID = optionalText(entry, u"i"_s);
    upload.title = entry.value(u"t"_s).toString();
    upload.notes = optionalText(entry, u"n"_s);
    upload.dueDate = optionalText(entry, u"d"_s);
    upload.serverListID = optionalText(entry, u"l"_s);
    upload.content.contentHash = DigestText(entry.value(u"h"_s).toString());
    upload.content.listName = optionalText(entry, u"ln"_s);
    upload.content.fingerprint = DigestText(entry.value(u"f"_s).toString());
    for (const auto &id : entry.value(u"m"_s).toArray()) {
        upload.mappedBefore.append(id.toString());
    }
    return upload;
}

// A list create always writes all three fields, so unlike a reminder line it has no optional keys.
QByteArray listLine(const QString &localListID, const CloudUploadsInDoubt::ListCreate &create)
{
    return lineOf(
        {{keyList, localListID}, {u"n"_s, create.name}, {u"o"_s, create.source}, {u"s"_s, create.sourceListID}});
}

// One instant written in different ways is one creation date.
QString instantKey(const QString &text)
{
    // Texts that parse as ISO 8601 compare by epoch milliseconds, so one instant written with a
    // "Z" or with a zero offset gives one key; text that does not parse is compared as trimmed
    // text.
    if (const auto instant = DateFormatters::parseISO8601(text.trimmed())) {
        return QString::number(instant->toMSecsSinceEpoch());
    }
    return text.trimmed();
}

// Used only to narrow several items that share one creation date: the item must carry the title,
// notes, due date and server list the upload went up with.
bool sentAsIs(const ReminderPayload &item, const CloudUploadsInDoubt::ReminderUpload &upload)
{
    return item.title == upload.title && std::optional<QString>(item.notes) == upload.notes
        && std::optional<QString>(item.due_date) == upload.dueDate
        && std::optional<QString>(item.list_id) == upload.serverListID;
}

// Keeps only the server ids chosen for exactly one entry.
void dropShared(QHash<QString, QString> &found)
{
    // Example: entries a and b both chose server id S and c chose T; S is counted twice, so a and
    // b are dropped and only c -> T stays.
    QHash<QString, int> uses;
    for (const auto &serverID : std::as_const(found)) {
        ++uses[serverID];
    }
    found.removeIf([&uses](const auto &entry) { return uses.value(entry.value()) > 1; });
}

} // namespace

CloudUploadsInDoubt::CloudUploadsInDoubt(UserDefaults &defaults, DiagnosticSink &log)
    : m_log(log)
    , m_path(defaults.companionFilePath(fileSuffix))
{
    // load() runs once here, before any note or forget, so later appends add to a line count that
    // starts from the file as read.
    load();
}

void CloudUploadsInDoubt::load()
{
    // Without a path, nothing is read back and each run starts with no entries.
    if (!m_path) {
        return;
    }
    JournalFile::Content content;
    try {
        content = JournalFile(*m_path).read();
    } catch (const FileError &error) {
        // An unreadable file leaves both hashes empty, so entries noted in an earlier run are not
        // looked for.
        m_log.appendLog(MatchingText::logUploadsInDoubtUnreadable + error.description());
        return;
    }
    // A line cut short by a power cut went out with no request after it: nothing to look for.
    for (const QByteArray &line : std::as_const(content.lines)) {
        // Lines are replayed in file order: a later noted line replaces an earlier one for the
        // same id, and a noted line after a forget brings the entry back. A line that is not an
        // object, or that has none of the four keys, is skipped.
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (const QJsonValue id = entry.value(keyReminder); id.isString()) {
            m_reminders.insert(id.toString(), reminderOf(entry));
        } else if (const QJsonValue gone = entry.value(keyReminderGone); gone.isString()) {
            m_reminders.remove(gone.toString());
        } else if (const QJsonValue list = entry.value(keyList); list.isString()) {
            m_lists.insert(list.toString(),
                {entry.value(u"n"_s).toString(), entry.value(u"o"_s).toString(), entry.value(u"s"_s).toString()});
        } else if (const QJsonValue listGone = entry.value(keyListGone); listGone.isString()) {
            m_lists.remove(listGone.toString());
        }
    }
    // The unfinished line counts as a line on disk, so a cut-off tail always fails the check below
    // and the rewrite drops it.
    m_linesOnDisk = content.lines.size() + (content.unfinishedLine ? 1 : 0);
    // Equal counts mean every line is a live entry, so there is nothing to compact. Example: lines
    // noting r1 and r2 and then forgetting r1 give 3 lines against 1 live entry, so the file is
    // rewritten to the single r2 line.
    if (m_linesOnDisk == m_reminders.size() + m_lists.size()) {
        return;
    }
    QByteArray live;
    for (auto it = m_reminders.cbegin(); it != m_reminders.cend(); ++it) {
        live += reminderLine(it.key(), it.value());
    }
    for (auto it = m_lists.cbegin(); it != m_lists.cend(); ++it) {
        live += listLine(it.key(), it.value());
    }
    try {
        JournalFile(*m_path).replace(live);
        // The count is set to the live entries only after replace succeeds; on failure it keeps
        // the number of lines read.
        m_linesOnDisk = m_reminders.size() + m_lists.size();
    } catch (const FileError &error) {
        // The longer file stays; read again, it says the same.
        m_log.appendLog(MatchingText::logUploadsInDoubtNotWritten + error.description());
    }
}

bool CloudUploadsInDoubt::write(const QByteArray &line)
{
    if (!m_path) {
        // Without a file, a note always succeeds, so uploads can still go out.
        return true;
    }
    try {
        // Queued forget lines go first in the same append, so they reach the disk in the order
        // they happened and ahead of this line.
        JournalFile(*m_path).append(m_pendingLines + line);
    } catch (const FileError &error) {
        // A repeated failure is logged only once in a row; m_failure keeps its description for
        // failure() until the next good write resets it.
        if (m_failure != error.description()) {
            m_log.appendLog(MatchingText::logUploadsInDoubtNotWritten + error.description());
        }
        m_failure = error.description();
        return false;
    }
    m_failure.reset();
    // Each line built by lineOf ends in exactly one newline, so this counts the queued lines plus
    // the one just written.
    m_linesOnDisk += m_pendingLines.count('\n') + 1;
    m_pendingLines.clear();
    return true;
}

bool CloudUploadsInDoubt::noteReminderUpload(const QString &localID, const ReminderUpload &upload)
{
    // The line is on the disk before the hash changes, so a false return leaves any earlier entry
    // for this id untouched.
    if (!write(reminderLine(localID, upload))) {
        return false;
    }
    m_reminders.insert(localID, upload);
    return true;
}

bool CloudUploadsInDoubt::noteListCreate(const QString &localListID, const ListCreate &create)
{
    if (!write(listLine(localListID, create))) {
        return false;
    }
    m_lists.insert(localListID, create);
    return true;
}

void CloudUploadsInDoubt::forgetReminderUpload(const QString &localID)
{
    // Only an id still held queues a forget line, so repeated or unknown ids add nothing to the
    // journal.
    if (m_reminders.remove(localID)) {
        forget(lineOf({{keyReminderGone, localID}}));
    }
}

void CloudUploadsInDoubt::forgetListCreate(const QString &localListID)
{
    if (m_lists.remove(localListID)) {
        forget(lineOf({{keyListGone, localListID}}));
    }
}

void CloudUploadsInDoubt::forget(const QByteArray &line)
{
    if (!m_path) {
        return;
    }
    // The line waits until the next write() or compaction. If the process stops first, the noted
    // line on disk brings the entry back at the next start, and settle() drops it once its mapping
    // shows.
    m_pendingLines += line;
    const qsizetype live = m_reminders.size() + m_lists.size();
    // Compaction needs at least 256 lines and four times as many lines as live entries. Example:
    // 300 lines and 70 live entries rewrite the file (300 >= 280); 300 lines and 80 live entries
    // do not (300 < 320). Queued lines are not in the count.
    if (m_linesOnDisk < compactAfter || m_linesOnDisk < 4 * live) {
        return;
    }
    QByteArray kept;
    for (auto it = m_reminders.cbegin(); it != m_reminders.cend(); ++it) {
        kept += reminderLine(it.key(), it.value());
    }
    for (auto it = m_lists.cbegin(); it != m_lists.cend(); ++it) {
        kept += listLine(it.key(), it.value());
    }
    try {
        // The rewrite holds only live entries, so the queued forget lines become needless; they
        // are cleared only on success, and on failure they stay queued for the next append.
        JournalFile(*m_path).replace(kept);
    } catch (const FileError &error) {
        m_log.appendLog(MatchingText::logUploadsInDoubtNotWritten + error.description());
        return;
    }
    m_pendingLines.clear();
    m_linesOnDisk = live;
}

void CloudUploadsInDoubt::clear()
{
    // Memory is emptied first, so this run stops looking for the entries even if the file cannot
    // be emptied.
    m_reminders.clear();
    m_lists.clear();
    m_pendingLines.clear();
    if (!m_path) {
        return;
    }
    try {
        JournalFile(*m_path).replace({});
        m_linesOnDisk = 0;
    } catch (const FileError &error) {
        // Read back at the next start, the entries would be looked for in another account's items.
        m_log.appendLog(MatchingText::logUploadsInDoubtNotWritten + error.description());
    }
}

CloudUploadsInDoubt::Found CloudUploadsInDoubt::settle(const SyncResponseEnvelope &pulled,
    const CloudIDMappingIndex &reminderMappings, const CloudIDMappingIndex &listMappings,
    const std::function<bool(const QString &)> &reminderHere, const std::function<bool(const QString &)> &listHere)
{
    Found found;
    QStringList done;
    // An entry is answered when its reminder now maps to any server id missing from mappedBefore.
    // Example: with mappedBefore {S1}, mappings {S1, S2} make the entry done, while {S1} alone
    // leaves it waiting.
    for (auto it = m_reminders.cbegin(); it != m_reminders.cend(); ++it) {
        bool answered = false;
        for (const auto &serverID : reminderMappings.serverIDs(it.key())) {
            answered = answered || !it->mappedBefore.contains(serverID);
        }
        if (answered) {
            done.append(it.key());
        }
    }
    // Ids are collected first and forgotten after the loop, since forgetting removes from the hash
    // being iterated.
    for (const auto &localID : std::as_const(done)) {
        forgetReminderUpload(localID);
    }
    done.clear();
    for (auto it = m_lists.cbegin(); it != m_lists.cend(); ++it) {
        // A list entry is done once its local id has any mapping, or when listHere reports the
        // list gone.
        if (listMappings.containsLocalID(it.key()) || !listHere(it.key())) {
            done.append(it.key());
        }
    }
    for (const auto &localID : std::as_const(done)) {
        forgetListCreate(localID);
    }

    if (!m_reminders.isEmpty()) {
        // Only the unmapped items that share a source id or a creation date with an entry.
        QHash<QString, QList<const ReminderPayload *>> bySource;
        // Each map starts with one empty bucket per key the entries hold, so the pass over pulled
        // items fills only the buckets some entry will ask for.
        QHash<QString, QList<const ReminderPayload *>> byCreatedAt;
        QSet<QString> sentSources;
        for (const auto &upload : std::as_const(m_reminders)) {
            if (const auto source = MatchText::trimmed(upload.sourceItemID); !source.isEmpty()) {
                bySource.insert(source, {});
                sentSources.insert(source);
            }
            if (!upload.createdAt.trimmed().isEmpty()) {
                byCreatedAt.insert(instantKey(upload.createdAt), {});
            }
        }
        for (const auto &item : pulled.items) {
            // Items with an empty local_id, or whose local_id is already a mapped server id, are
            // skipped.
            if (item.local_id.isEmpty() || reminderMappings.containsServerID(item.local_id)) {
                continue;
            }
            const auto source = MatchText::trimmed(item.source_item_id);
            // One item can land in both a source bucket and a date bucket; the pass over the
            // entries decides which one counts.
            if (auto same = bySource.find(source); !source.isEmpty() && same != bySource.end()) {
                same->append(&item);
            }
            const auto createdAt = MatchText::trimmed(item.created_at);
            if (createdAt.isEmpty()) {
                continue;
            }
            if (auto same = byCreatedAt.find(instantKey(createdAt)); same != byCreatedAt.end()) {
                same->append(&item);
            }
        }
        for (auto it = m_reminders.cbegin(); it != m_reminders.cend(); ++it) {
            const auto source = MatchText::trimmed(it->sourceItemID);
            // A source-id match decides alone: when any item carries the entry's source id, the
            // date is not tried, and several such items find nothing.
            if (const auto &ours = bySource.value(source); !source.isEmpty() && !ours.isEmpty()) {
                if (ours.size() == 1) {
                    found.reminders.insert(it.key(), ours.first()->local_id);
                }
                continue;
            }
            if (it->createdAt.trimmed().isEmpty()) {
                continue;
            }
            // An item that carries the source id another entry went up with is that one's.
            QList<const ReminderPayload *> dated;
            for (const auto *item : byCreatedAt.value(instantKey(it->createdAt))) {
                const auto itemSource = MatchText::trimmed(item->source_item_id);
                if (itemSource.isEmpty() || itemSource == source || !sentSources.contains(itemSource)) {
                    dated.append(item);
                }
            }
            // Example: two items share the instant and only one has the title, notes, due date and
            // list as sent, so that one is kept. With a single candidate the fields are not
            // compared, so an item edited elsewhere is still found.
            if (dated.size() > 1) {
                dated.removeIf([&](const ReminderPayload *item) { return !sentAsIs(*item, *it); });
            }
            if (dated.size() == 1) {
                found.reminders.insert(it.key(), dated.first()->local_id);
            }
        }
        // Runs after all entries have chosen, so two entries that chose the same server item both
        // lose it.
        dropShared(found.reminders);
    }

    if (!m_lists.isEmpty()) {
        for (auto it = m_lists.cbegin(); it != m_lists.cend(); ++it) {
            QStringList bySourceList;
            QStringList byName;
            for (const auto &list : pulled.lists) {
                if (list.list_id.isEmpty() || listMappings.localID(list.list_id)) {
                    continue;
                }
                const auto sourceList = MatchText::trimmed(list.source_list_id);
                const auto source = MatchText::trimmed(list.source);
                // A source list id on the server decides alone: a list carrying a different one is
                // never taken by name.
                if (!sourceList.isEmpty() && sourceList == it->sourceListID) {
                    bySourceList.append(list.list_id);
                } else if (sourceList.isEmpty() && (source.isEmpty() || source == it->source)
                    && list.list_name == it->name) {
                    byName.append(list.list_id);
                }
            }
            // Name matches count only when no list matched by source list id; two fitting lists
            // find nothing.
            const QStringList &fitting = bySourceList.isEmpty() ? byName : bySourceList;
            if (fitting.size() == 1) {
                found.lists.insert(it.key(), fitting.first());
            }
        }
        dropShared(found.lists);
    }

    // What an upload made for a reminder deleted here since stands for nothing: it goes again.
    for (auto it = found.reminders.begin(); it != found.reminders.end();) {
        // A false answer moves the server id to orphans and out of reminders, so that id gets no
        // contents entry below.
        if (reminderHere(it.key())) {
            ++it;
            continue;
        }
        found.orphans.append(it.value());
        it = found.reminders.erase(it);
    }
    done.clear();
    // Entries whose reminder is gone are forgotten whether or not anything was found for them, the
    // orphaned ones included.
    for (auto it = m_reminders.cbegin(); it != m_reminders.cend(); ++it) {
        if (!reminderHere(it.key())) {
            done.append(it.key());
        }
    }
    for (const auto &localID : std::as_const(done)) {
        forgetReminderUpload(localID);
    }
    for (auto it = found.reminders.cbegin(); it != found.reminders.cend(); ++it) {
        // The content is read before forgetReminderUpload removes the entry it comes from.
        found.contents.insert(it.key(), m_reminders.value(it.key()).content);
        forgetReminderUpload(it.key());
    }
    for (auto it = found.lists.cbegin(); it != found.lists.cend(); ++it) {
        forgetListCreate(it.key());
    }
    return found;
}

} // namespace quorvin
