#include "matching/CloudSyncState.h"

#include "matching/MatchText.h"
#include "matching/ReminderLookup.h"
#include "matching/Strings.h"
#include "platform/core/DiagnosticSink.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/files/FileError.h"
#include "platform/files/JournalFile.h"

#include <QDebug>
#include <QHashFunctions>
#include <QJsonDocument>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace quorvin {

using namespace Qt::Literals::StringLiterals;

namespace {
// Each change reaches the journal as it is flushed; the settings' copy of the maps is rewritten
// after this many changes, or after as many changes as the maps hold when that is more: every
// rewrite stores the whole settings file, so at tens of thousands of mappings a fold per commit
// would write the file over and over and stall the window each time, while a journal no longer
// than the maps costs a start little to read.
constexpr int changesBetweenFolds = 200;
const QString journalSuffix = u".journal"_s;
const QString journalKindList = u"list"_s;
// The reminder database's marks as seen after a commit (see noteStoreMarks()).
const QString journalKindMarks = u"marks"_s;
// A completed copy awaiting its upload, with its series' server item (none: the copy left).
const QString journalKindCopy = u"copy"_s;

// Recording the pair would leave the index as it is; an apply re-records every pair it writes, and
// an unchanged map is not worth writing again.
bool alreadyMapped(const CloudIDMappingIndex &index, const QString &serverID, const QString &localID, bool unique)
{
    return index.localID(serverID) == localID && (!unique || index.serverIDs(localID).size() == 1);
}
} // namespace

CloudSyncState::MappingBatch::MappingBatch(CloudSyncState &state)
    : m_state(&state)
{
    ++m_state->m_cloudMappingMutationBatchDepth;
}

CloudSyncState::MappingBatch::MappingBatch(MappingBatch &&other) noexcept
    : m_state(std::exchange(other.m_state, nullptr))
{
}

CloudSyncState::MappingBatch::~MappingBatch()
{
    if (m_state) {
        m_state->endCloudMappingMutationBatch();
    }
}

void CloudSyncState::MappingBatch::close(const std::function<void()> &alongside)
{
    if (auto *state = std::exchange(m_state, nullptr)) {
        state->endCloudMappingMutationBatch(alongside);
    } else if (alongside) {
        alongside();
    }
}

CloudSyncState::CloudSyncState(UserDefaults &defaults, DiagnosticSink &log, const Clock * /*clock*/)
    : m_defaults(defaults)
    , m_log(log)
    , m_cloudPullCursor(defaults.string(MatchingText::keyPullCursor).value_or(QString()))
    , m_cloudPushCursor(defaults.string(MatchingText::keyPushCursor).value_or(QString()))
    , m_reminderMappingIndex(CloudIDMappingIndex::load(defaults, MatchingText::keyReminderMap))
    , m_listMappingIndex(CloudIDMappingIndex::load(defaults, MatchingText::keyListMap))
    , m_journalPath(defaults.companionFilePath(journalSuffix))
    , m_remoteIdentityCacheVersion(defaults.integer(MatchingText::keyRemoteIdentityCacheVersion).value_or(0))
{
    // A stored dictionary is used only when every key and value is text; anything else reads as empty.
    const auto storedIdentities = defaults.stringMap(MatchingText::keyRemoteSourceIdentityMap);
    const auto storedServerIDs = defaults.stringArray(MatchingText::keyRemoteServerIDs);
    const auto storedLists = defaults.stringMap(MatchingText::keyRemoteListMap);
    const auto storedCompleted = defaults.stringArray(MatchingText::keyRemoteCompletedServerIDs);
    // A cache read back whole is what the file holds: written again at the first save, it would
    // cost a rewrite of the whole settings file at every start of a large store for nothing.
    m_remoteIdentityCacheNeedsWrite
        = !(m_remoteIdentityCacheVersion == 1 && storedIdentities && storedServerIDs && storedLists);
    if (const auto &map = storedIdentities) {
        for (auto it = map->cbegin(); it != map->cend(); ++it) {
            m_cachedRemoteSourceIdentityByServerID.insert(it.key(), it.value());
        }
    }
    if (const auto &ids = storedServerIDs) {
        m_cachedRemoteServerIDs = QSet<QString>(ids->cbegin(), ids->cend());
    }
    if (const auto &ids = storedCompleted) {
        m_cachedRemoteCompletedServerIDs = QSet<QString>(ids->cbegin(), ids->cend());
    }
    m_seenStoreMarks.database = defaults.string(MatchingText::keyReminderStoreIdentity).value_or(QString());
    if (const auto marks = defaults.stringMap(MatchingText::keyReminderStoreMarks)) {
        for (auto it = marks->cbegin(); it != marks->cend(); ++it) {
            m_seenStoreMarks.parts.insert(it.key(), it.value());
        }
    }
    if (const auto copies = defaults.stringMap(MatchingText::keyCompletionCopies)) {
        for (auto it = copies->cbegin(); it != copies->cend(); ++it) {
            m_completionCopies.insert(it.key(), it.value());
        }
    }
    if (const auto ids = defaults.stringArray(MatchingText::keyRemindersLostByDatabase)) {
        m_remindersLostByDatabase = QSet<QString>(ids->cbegin(), ids->cend());
    }
    if (const auto &map = storedLists) {
        for (auto it = map->cbegin(); it != map->cend(); ++it) {
            m_cachedRemoteListByServerID.insert(it.key(), it.value());
        }
    }
    replayMappingJournal();
}

void CloudSyncState::noteCompletionCopy(const QString &localID, const QString &seriesServerID)
{
    if (m_completionCopies.value(localID) == seriesServerID) {
        return;
    }
    m_completionCopies.insert(localID, seriesServerID);
    journal({{u"k"_s, journalKindCopy}, {u"l"_s, localID}, {u"s"_s, seriesServerID}});
    m_completionCopiesNeedSave = true;
    if (m_cloudMappingMutationBatchDepth < 1) {
        foldMappingJournal();
    }
}

void CloudSyncState::forgetCompletionCopy(const QString &localID)
{
    if (!m_completionCopies.remove(localID)) {
        return;
    }
    journal({{u"k"_s, journalKindCopy}, {u"l"_s, localID}});
    m_completionCopiesNeedSave = true;
    if (m_cloudMappingMutationBatchDepth < 1) {
        foldMappingJournal();
    }
}

void CloudSyncState::noteStoreMarks(StoreMarks marks)
{
    if (marks == m_seenStoreMarks) {
        return;
    }
    m_seenStoreMarks = std::move(marks);
    if (m_journalPath && m_cloudMappingMutationBatchDepth > 0) {
        QJsonObject parts;
        for (auto it = m_seenStoreMarks.parts.cbegin(); it != m_seenStoreMarks.parts.cend(); ++it) {
            parts.insert(it.key(), it.value());
        }
        journal(QJsonObject {{u"k"_s, journalKindMarks}, {u"s"_s, m_seenStoreMarks.database}, {u"m"_s, parts}});
        m_storeMarksNeedSave = true;
        return;
    }
    saveStoreMarks();
}

void CloudSyncState::saveStoreMarks()
{
    m_storeMarksNeedSave = false;
    m_defaults.setString(MatchingText::keyReminderStoreIdentity, m_seenStoreMarks.database);
    m_defaults.setEncodedStringMap(MatchingText::keyReminderStoreMarks, m_seenStoreMarks.parts);
}

std::optional<QString> CloudSyncState::cachedLocalListOf(const QString &serverID) const
{
    const auto serverList = cachedRemoteListOf(serverID);
    if (!serverList || serverList->isEmpty()) {
        return std::nullopt;
    }
    return m_listMappingIndex.localID(*serverList);
}

bool CloudSyncState::noteRemindersLostByDatabase(const QList<QString> &localIDs)
{
    const auto before = m_remindersLostByDatabase.size();
    for (const auto &localID : localIDs) {
        if (m_reminderMappingIndex.containsLocalID(localID)) {
            m_remindersLostByDatabase.insert(localID);
        }
    }
    if (m_remindersLostByDatabase.size() == before) {
        return false;
    }
    saveRemindersLostByDatabase();
    return true;
}

void CloudSyncState::forgetRestoredRemindersLostByDatabase()
{
    const auto removed = m_remindersLostByDatabase.removeIf(
        [this](const QString &localID) { return !m_reminderMappingIndex.containsLocalID(localID); });
    if (removed > 0) {
        saveRemindersLostByDatabase();
    }
}

void CloudSyncState::forgetReappearedRemindersLostByDatabase(const QList<QString> &localIDs)
{
    if (m_remindersLostByDatabase.isEmpty()) {
        return;
    }
    bool removed = false;
    for (const auto &localID : localIDs) {
        removed = m_remindersLostByDatabase.remove(localID) || removed;
    }
    if (removed) {
        saveRemindersLostByDatabase();
    }
}

void CloudSyncState::saveRemindersLostByDatabase()
{
    m_defaults.setEncodedStringSet(MatchingText::keyRemindersLostByDatabase, m_remindersLostByDatabase);
}

void CloudSyncState::saveCloudPullCursor(const QString &cursor)
{
    m_cloudPullCursor = cursor;
    m_defaults.setString(MatchingText::keyPullCursor, cursor);
}

void CloudSyncState::saveCloudPushCursor(const QString &cursor)
{
    m_cloudPushCursor = cursor;
    m_cloudPushCursorCountsInJournal = !cursor.isEmpty();
    // The cursor is a sequence of this run's journal. The next start rebases it whatever it is
    // and reads from the file only whether one is held: its new positions stay here, and the
    // settings file (megabytes with a large store) is written when one is first held or given up.
    if (cursor.isEmpty() != m_defaults.string(MatchingText::keyPushCursor).value_or(QString()).isEmpty()) {
        m_defaults.setString(MatchingText::keyPushCursor, cursor);
    }
}

QString CloudSyncState::cloudCursorSummary() const
{
    auto shown = [](const QString &cursor) { return cursor.isEmpty() ? MatchingText::noCursor : cursor; };
    return u"push="_s + shown(m_cloudPushCursor) + u" / pull="_s + shown(m_cloudPullCursor);
}

bool CloudSyncState::holdsState() const
{
    return !m_cloudPullCursor.isEmpty() || !m_cloudPushCursor.isEmpty() || !m_reminderMappingIndex.isEmpty()
        || !m_listMappingIndex.isEmpty();
}

// ---- id mappings

CloudSyncState::MappingBatch CloudSyncState::beginCloudMappingMutationBatch()
{
    return MappingBatch(*this);
}

void CloudSyncState::endCloudMappingMutationBatch(const std::function<void()> &alongside)
{
    m_cloudMappingMutationBatchDepth = std::max(0, m_cloudMappingMutationBatchDepth - 1);
    if (m_cloudMappingMutationBatchDepth > 0) {
        if (alongside) {
            alongside();
        }
        return;
    }
    m_uncommittedMappings.clear();
    foldMappingJournal(alongside);
}

bool CloudSyncState::flushCloudMappings()
{
    m_uncommittedMappings.clear();
    const bool journalled = m_journalPath && m_cloudMappingMutationBatchDepth > 0;
    if (journalled) {
        const int mapped = m_reminderMappingIndex.recordCount() + m_listMappingIndex.recordCount();
        const bool due = m_changesSinceFold >= std::max(changesBetweenFolds, mapped);
        if (!due && (m_pendingJournal.isEmpty() || appendToJournal(m_pendingJournal))) {
            m_pendingJournal.clear();
            m_pendingEntries.clear();
            return true;
        }
    }
    foldMappingJournal();
    // The fold appends what waits too; what it could not append is only as safe as the settings.
    return journalled && m_pendingJournal.isEmpty();
}

void CloudSyncState::foldMappingJournal(const std::function<void()> &alongside)
{
    {
        const auto write = m_defaults.batchWrites();
        if (alongside) {
            alongside();
        }
        if (m_reminderMappingsNeedSave) {
            m_reminderMappingsNeedSave = false;
            m_reminderMappingIndex.save(m_defaults, MatchingText::keyReminderMap);
        }
        if (m_listMappingsNeedSave) {
            m_listMappingsNeedSave = false;
            m_listMappingIndex.save(m_defaults, MatchingText::keyListMap);
        }
        if (m_storeMarksNeedSave) {
            saveStoreMarks();
        }
        if (m_completionCopiesNeedSave) {
            m_completionCopiesNeedSave = false;
            m_defaults.setEncodedStringMap(MatchingText::keyCompletionCopies, m_completionCopies);
        }
    }
    m_changesSinceFold = 0;
    if (!m_journalPath) {
        return;
    }
    // Until the settings holding the maps are on disk, the journal holds every change they do.
    if (!m_pendingJournal.isEmpty() && appendToJournal(m_pendingJournal)) {
        m_pendingJournal.clear();
        m_pendingEntries.clear();
    }
    const quint64 fold = ++m_folds;
    m_journalSinceFold.append({fold, QByteArray()});
    m_defaults.whenWritten([this, alive = std::weak_ptr<const int>(m_alive), fold](bool saved) {
        if (saved && !alive.expired()) {
            foldedIntoSettings(fold);
        }
    });
}

bool CloudSyncState::mappingJournalWritable()
{
    return !m_journalPath || m_cloudMappingMutationBatchDepth < 1 || appendToJournal(QByteArrayLiteral("\n"));
}

bool CloudSyncState::appendToJournal(const QByteArray &lines)
{
    try {
        JournalFile(*m_journalPath).append(lines);
    } catch (const FileError &error) {
        if (m_mappingJournalFailure != error.description()) {
            m_log.appendLog(MatchingText::logJournalAppendFailed + error.description());
        }
        m_mappingJournalFailure = error.description();
        return false;
    }
    m_mappingJournalFailure.reset();
    if (!m_journalSinceFold.isEmpty()) {
        m_journalSinceFold.last().second += lines;
    }
    return true;
}

void CloudSyncState::foldedIntoSettings(quint64 fold)
{
    // What was journalled before the fold is in the settings on disk now; what came after is not.
    while (!m_journalSinceFold.isEmpty() && m_journalSinceFold.constFirst().first < fold) {
        m_journalSinceFold.removeFirst();
    }
    // Mappings waiting for the store are not in the settings: a kill must not lose them.
    QByteArray kept;
    for (const QJsonObject &entry : std::as_const(m_tentativeMappings)) {
        kept += QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
    }
    for (const auto &[after, lines] : std::as_const(m_journalSinceFold)) {
        kept += lines;
    }
    try {
        JournalFile(*m_journalPath).replace(kept);
    } catch (const FileError &error) {
        // The longer journal stays; replaying what the settings hold already changes nothing.
        m_log.appendLog(MatchingText::logJournalNotShortened + error.description());
    }
}

bool CloudSyncState::journalUncommittedMappings()
{
    if (!m_journalPath || m_cloudMappingMutationBatchDepth < 1 || m_pendingJournal.isEmpty()) {
        return true;
    }
    // The same lines, each marked tentative; the flush after the commit writes them for good. A
    // stretch of a large pull holds thousands: each line is marked as it stands, nothing is parsed,
    // and the entries are marked only if the commit fails (restoreMappingCheckpoint).
    static constexpr char mark[] = R"({"t":true,)";
    constexpr qsizetype markSize = sizeof mark - 1;
    QByteArray tentative(m_pendingJournal.size() + m_pendingEntries.size() * (markSize - 1), Qt::Uninitialized);
    char *out = tentative.data();
    for (qsizetype start = 0, end = m_pendingJournal.indexOf('\n'); end >= 0;
         start = end + 1, end = m_pendingJournal.indexOf('\n', start)) {
        std::memcpy(out, mark, markSize);
        out += markSize;
        // The line without its opening brace, with its line break.
        std::memcpy(out, m_pendingJournal.constData() + start + 1, size_t(end - start));
        out += end - start;
    }
    tentative.truncate(out - tentative.constData());
    if (!appendToJournal(tentative)) {
        return false;
    }
    m_uncommittedMappings = m_pendingEntries;
    return true;
}

void CloudSyncState::resolveTentativeMappings(
    const std::function<bool(const QString &localID)> &committed, bool waitForStore)
{
    if (m_tentativeMappings.isEmpty()) {
        return;
    }
    int kept = 0;
    const auto total = m_tentativeMappings.size();
    QList<QJsonObject> waiting;
    for (const QJsonObject &entry : std::as_const(m_tentativeMappings)) {
        const QString serverID = entry.value(u"s"_s).toString();
        const QJsonValue localID = entry.value(u"l"_s);
        // Only a reminder's mapping, only a new one: a removal or a list waits for the next pull.
        if (entry.value(u"k"_s).toString() == journalKindList || !localID.isString()
            || !m_reminderMappingIndex.serverIDs(localID.toString()).empty()) {
            continue;
        }
        // The item went into another reminder since. This commit's, found or still to show up,
        // is a copy of it, never an item of its own: it is remembered while it may be there.
        if (m_reminderMappingIndex.containsServerID(serverID)) {
            if (waitForStore || committed(localID.toString())) {
                waiting.append(entry);
            }
            continue;
        }
        if (!committed(localID.toString())) {
            if (waitForStore) {
                waiting.append(entry);
            }
            continue;
        }
        m_reminderMappingIndex.set(serverID, localID.toString(), entry.value(u"u"_s).toBool());
        ++kept;
    }
    m_tentativeMappings = waiting;
    if (waitForStore && kept == 0) {
        return;
    }
    m_log.appendLog(u"Cloud mapping journal kept "_s + QString::number(kept) + u" of "_s + QString::number(total)
        + u" mappings of an interrupted commit"_s);
    m_reminderMappingsNeedSave = true;
    if (waitForStore) {
        flushCloudMappings();
    } else {
        foldMappingJournal();
    }
}

QList<QJsonObject>::const_iterator CloudSyncState::interruptedCommitEntry(const QString &localID) const
{
    return std::find_if(m_tentativeMappings.cbegin(), m_tentativeMappings.cend(), [&localID](const QJsonObject &entry) {
        return entry.value(u"k"_s).toString() != journalKindList && entry.value(u"l"_s).toString() == localID;
    });
}

std::optional<QString> CloudSyncState::interruptedCommitServerID(const QString &localID) const
{
    const auto entry = interruptedCommitEntry(localID);
    if (entry == m_tentativeMappings.cend()) {
        return std::nullopt;
    }
    return entry->value(u"s"_s).toString();
}

bool CloudSyncState::adoptInterruptedCommitReminder(const QString &localID)
{
    const auto entry = interruptedCommitEntry(localID);
    if (entry == m_tentativeMappings.cend()) {
        return false;
    }
    const QString serverID = entry->value(u"s"_s).toString();
    if (m_reminderMappingIndex.containsServerID(serverID) || !m_reminderMappingIndex.serverIDs(localID).empty()) {
        return false;
    }
    const bool unique = entry->value(u"u"_s).toBool();
    m_tentativeMappings.erase(entry);
    setReminderMapping(serverID, localID, unique);
    return true;
}

void CloudSyncState::journal(const QJsonObject &entry)
{
    if (!m_journalPath || m_cloudMappingMutationBatchDepth < 1) {
        return;
    }
    m_pendingJournal += QJsonDocument(entry).toJson(QJsonDocument::Compact);
    m_pendingJournal += '\n';
    m_pendingEntries.append(entry);
    ++m_changesSinceFold;
}

void CloudSyncState::replayMappingJournal()
{
    if (!m_journalPath) {
        return;
    }
    JournalFile::Content content;
    try {
        content = JournalFile(*m_journalPath).read();
    } catch (const FileError &error) {
        m_log.appendLog(MatchingText::logJournalUnreadable + error.description());
        qWarning().noquote() << error.description();
        return;
    }
    if (content.lines.isEmpty() && !content.unfinishedLine) {
        return;
    }
    int replayed = 0;
    // A line cut short (a power cut, a hand edit) is no change; it is said, since the mapping it
    // held is lost and its reminder may go up again.
    int unreadable = content.unfinishedLine ? 1 : 0;
    for (const QByteArray &line : std::as_const(content.lines)) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.value(u"k"_s).toString() == journalKindCopy) {
            const QString localID = entry.value(u"l"_s).toString();
            if (const QJsonValue series = entry.value(u"s"_s); series.isString()) {
                m_completionCopies.insert(localID, series.toString());
            } else {
                m_completionCopies.remove(localID);
            }
            m_completionCopiesNeedSave = true;
            ++replayed;
            continue;
        }
        if (entry.value(u"k"_s).toString() == journalKindMarks) {
            StoreMarks marks {entry.value(u"s"_s).toString(), {}};
            const QJsonObject parts = entry.value(u"m"_s).toObject();
            for (auto it = parts.begin(); it != parts.end(); ++it) {
                marks.parts.insert(it.key(), it.value().toString());
            }
            if (marks != m_seenStoreMarks) {
                m_seenStoreMarks = std::move(marks);
                m_storeMarksNeedSave = true;
            }
            ++replayed;
            continue;
        }
        const QString serverID = entry.value(u"s"_s).toString();
        if (serverID.isEmpty()) {
            unreadable += line.trimmed().isEmpty() ? 0 : 1;
            continue;
        }
        if (entry.value(u"t"_s).toBool()) {
            m_tentativeMappings.append(entry);
            continue;
        }
        CloudIDMappingIndex &index
            = entry.value(u"k"_s).toString() == journalKindList ? m_listMappingIndex : m_reminderMappingIndex;
        if (const QJsonValue localID = entry.value(u"l"_s); localID.isString()) {
            index.set(serverID, localID.toString(), entry.value(u"u"_s).toBool());
        } else {
            index.remove(serverID);
        }
        ++replayed;
    }
    if (unreadable > 0) {
        const QString line = MatchingText::logJournalSkippedPrefix + QString::number(unreadable)
            + MatchingText::logJournalSkippedMiddle + *m_journalPath;
        m_log.appendLog(line);
        qWarning().noquote() << line;
    }
    // A later line may have confirmed a tentative one; what is left waits for the store, and for
    // a kill before that the fold keeps it in the journal.
    for (auto it = m_tentativeMappings.begin(); it != m_tentativeMappings.end();) {
        const QString serverID = it->value(u"s"_s).toString();
        if (m_reminderMappingIndex.localID(serverID) == it->value(u"l"_s).toString()) {
            it = m_tentativeMappings.erase(it);
            continue;
        }
        ++it;
    }
    m_reminderMappingsNeedSave = true;
    m_listMappingsNeedSave = true;
    foldMappingJournal();
    m_log.appendLog(u"Cloud mapping journal folded changes="_s + QString::number(replayed));
}

CloudSyncState::MappingCheckpoint CloudSyncState::mappingCheckpoint() const
{
    return MappingCheckpoint {m_reminderMappingIndex, m_listMappingIndex, m_cachedRemoteSourceIdentityByServerID,
        m_cachedRemoteServerIDs, m_cachedRemoteCompletedServerIDs, m_remoteIdentityCacheNeedsWrite,
        m_redundantCompletedCopyServerIDs, m_syncStateEpoch};
}

void CloudSyncState::restoreMappingCheckpoint(const MappingCheckpoint &checkpoint)
{
    if (checkpoint.epoch != m_syncStateEpoch) {
        return;
    }
    // The changes made since the checkpoint never reached the journal; what did is folded over.
    // Those of a commit that failed may be written all the same: they wait for the store.
    m_pendingJournal.clear();
    m_pendingEntries.clear();
    for (QJsonObject entry : std::as_const(m_uncommittedMappings)) {
        entry.insert(u"t"_s, true);
        m_tentativeMappings.append(entry);
    }
    m_uncommittedMappings.clear();
    m_reminderMappingIndex = checkpoint.reminders;
    m_listMappingIndex = checkpoint.lists;
    m_cachedRemoteSourceIdentityByServerID = checkpoint.remoteSourceIdentities;
    m_cachedRemoteServerIDs = checkpoint.remoteServerIDs;
    m_cachedRemoteCompletedServerIDs = checkpoint.remoteCompletedServerIDs;
    m_remoteIdentityCacheNeedsWrite = checkpoint.remoteIdentityCacheNeedsWrite;
    m_redundantCompletedCopyServerIDs = checkpoint.redundantCompletedCopies;
    saveReminderMappings();
    saveListMappings();
    if (m_journalPath) {
        m_reminderMappingsNeedSave = true;
        m_listMappingsNeedSave = true;
        foldMappingJournal();
    }
}

void CloudSyncState::saveReminderMappings()
{
    if (m_cloudMappingMutationBatchDepth < 1) {
        m_reminderMappingIndex.save(m_defaults, MatchingText::keyReminderMap);
    } else {
        m_reminderMappingsNeedSave = true;
    }
}

void CloudSyncState::saveListMappings()
{
    if (m_cloudMappingMutationBatchDepth < 1) {
        m_listMappingIndex.save(m_defaults, MatchingText::keyListMap);
    } else {
        m_listMappingsNeedSave = true;
    }
}

void CloudSyncState::setReminderMapping(const QString &serverID, const QString &localID, bool uniqueLocalID)
{
    if (alreadyMapped(m_reminderMappingIndex, serverID, localID, uniqueLocalID)) {
        return;
    }
    m_reminderMappingIndex.set(serverID, localID, uniqueLocalID);
    journal({{u"s"_s, serverID}, {u"l"_s, localID}, {u"u"_s, uniqueLocalID}});
    saveReminderMappings();
}

void CloudSyncState::removeReminderMapping(const QString &serverID)
{
    m_reminderMappingIndex.remove(serverID);
    journal({{u"s"_s, serverID}});
    saveReminderMappings();
}

void CloudSyncState::setListMapping(const QString &serverID, const QString &localID, bool uniqueLocalID)
{
    if (alreadyMapped(m_listMappingIndex, serverID, localID, uniqueLocalID)) {
        return;
    }
    m_listMappingIndex.set(serverID, localID, uniqueLocalID);
    journal({{u"k"_s, journalKindList}, {u"s"_s, serverID}, {u"l"_s, localID}, {u"u"_s, uniqueLocalID}});
    saveListMappings();
}

void CloudSyncState::removeListMapping(const QString &serverID)
{
    m_listMappingIndex.remove(serverID);
    journal({{u"k"_s, journalKindList}, {u"s"_s, serverID}});
    saveListMappings();
}

void CloudSyncState::mapCloudReminder(const QString &serverID, const QString &localID, const ReminderLookup &reminders)
{
    mapCloudReminder(serverID, localID, reminders, m_reminderMappingIndex.localID(serverID));
}

void CloudSyncState::mapCloudReminder(const QString &serverID, const QString &localID, const ReminderLookup &reminders,
    const std::optional<QString> &previous)
{
    setReminderMapping(serverID, localID, false);
    const auto identity = m_cachedRemoteSourceIdentityByServerID.constFind(serverID);
    if (identity == m_cachedRemoteSourceIdentityByServerID.cend()) {
        return;
    }
    // Also when the item moved in an earlier pass whose upload never went out: a pull since then
    // brought the server's stored source id back into the cache, naming a reminder that stands
    // for another item now.
    const bool movedBefore = *identity != localID && !m_reminderMappingIndex.serverIDs(*identity).contains(serverID);
    if (previous ? *previous != localID || movedBefore
                 : *identity != localID && !reminders.reminder(*identity).has_value()) {
        m_cachedRemoteSourceIdentityByServerID.insert(serverID, localID);
        m_remoteIdentityCacheNeedsWrite = true;
    }
}

void CloudSyncState::forgetServerReminder(const QString &serverID)
{
    m_cachedRemoteServerIDs.remove(serverID);
    m_cachedRemoteCompletedServerIDs.remove(serverID);
    m_cachedRemoteSourceIdentityByServerID.remove(serverID);
    m_cachedRemoteListByServerID.remove(serverID);
    m_remoteIdentityCacheNeedsWrite = true;
    removeReminderMapping(serverID);
}

// ---- remote identity cache

CloudRemoteIdentities CloudSyncState::remoteIdentitiesOf(
    const QHash<QString, QString> &sourceIdentityByServerID, const QSet<QString> &serverIDs)
{
    QHash<QString, QStringList> serverIDsBySourceIdentity;
    for (auto it = sourceIdentityByServerID.cbegin(); it != sourceIdentityByServerID.cend(); ++it) {
        serverIDsBySourceIdentity[it.value()].append(it.key());
    }
    for (auto &ids : serverIDsBySourceIdentity) {
        std::sort(ids.begin(), ids.end());
    }
    return {sourceIdentityByServerID, QSet<QString>(sourceIdentityByServerID.cbegin(), sourceIdentityByServerID.cend()),
        serverIDs, std::move(serverIDsBySourceIdentity)};
}

void CloudSyncState::clearRemoteIdentityCache()
{
    m_cachedRemoteSourceIdentityByServerID.clear();
    m_cachedRemoteServerIDs.clear();
    m_cachedRemoteCompletedServerIDs.clear();
    m_cachedRemoteListByServerID.clear();
    m_remoteListMoved.clear();
    m_remoteIdentityCacheVersion = 0;
    m_remoteIdentityCacheNeedsWrite = true;
    const auto write = m_defaults.batchWrites();
    m_defaults.remove(MatchingText::keyRemoteSourceIdentityMap);
    m_defaults.remove(MatchingText::keyRemoteServerIDs);
    m_defaults.remove(MatchingText::keyRemoteListMap);
    m_defaults.remove(MatchingText::keyRemoteCompletedServerIDs);
    m_defaults.remove(MatchingText::keyRemoteIdentityCacheVersion);
}

void CloudSyncState::saveRemoteIdentityCache()
{
    // Every pull saves the cache; with thousands of reminders an unchanged one is not worth
    // serialising again.
    if (!m_remoteIdentityCacheNeedsWrite && m_remoteIdentityCacheVersion == 1) {
        return;
    }
    // Shared copies of the containers, encoded by the settings' writer: saved after every pull and
    // push, a rebuild here of tens of thousands of entries would stall the window each time.
    const auto write = m_defaults.batchWrites();
    m_defaults.setEncodedStringMap(MatchingText::keyRemoteSourceIdentityMap, m_cachedRemoteSourceIdentityByServerID);
    m_defaults.setEncodedStringSet(MatchingText::keyRemoteServerIDs, m_cachedRemoteServerIDs);
    m_defaults.setEncodedStringMap(MatchingText::keyRemoteListMap, m_cachedRemoteListByServerID);
    m_defaults.setEncodedStringSet(MatchingText::keyRemoteCompletedServerIDs, m_cachedRemoteCompletedServerIDs);
    m_remoteIdentityCacheVersion = 1;
    m_defaults.setInteger(MatchingText::keyRemoteIdentityCacheVersion, 1);
    m_remoteIdentityCacheNeedsWrite = false;
}

void CloudSyncState::updateRemoteIdentityCache(const SyncResponseEnvelope &envelope)
{
    RemoteIdentityTables tables {std::exchange(m_cachedRemoteSourceIdentityByServerID, {}),
        std::exchange(m_cachedRemoteServerIDs, {}), std::exchange(m_cachedRemoteListByServerID, {}),
        std::exchange(m_remoteListMoved, {}), std::exchange(m_cachedRemoteCompletedServerIDs, {})};
    const bool changed = foldIntoRemoteIdentityTables(tables, envelope);
    adoptRemoteIdentityTables(tables, changed);
}

CloudSyncState::RemoteIdentityTables CloudSyncState::remoteIdentityTables() const
{
    return {m_cachedRemoteSourceIdentityByServerID, m_cachedRemoteServerIDs, m_cachedRemoteListByServerID,
        m_remoteListMoved, m_cachedRemoteCompletedServerIDs};
}

void CloudSyncState::adoptRemoteIdentityTables(RemoteIdentityTables &tables, bool changed)
{
    std::swap(m_cachedRemoteSourceIdentityByServerID, tables.sourceIdentityByServerID);
    std::swap(m_cachedRemoteServerIDs, tables.serverIDs);
    std::swap(m_cachedRemoteListByServerID, tables.listByServerID);
    std::swap(m_remoteListMoved, tables.listMoved);
    std::swap(m_cachedRemoteCompletedServerIDs, tables.completed);
    if (changed) {
        m_remoteIdentityCacheNeedsWrite = true;
    }
    saveRemoteIdentityCache();
}

namespace {

// Drops every entry of a server id that a full snapshot did not bring. Skipped when the counts
// show there is none: each id brought is in the tables, so tables no larger than the number of
// distinct ids brought hold nothing else. The ids are told distinct by their hashes, sorted: a
// repeat (or a rare collision) makes the full comparison.
bool dropIdsNotBrought(CloudSyncState::RemoteIdentityTables &tables, const SyncResponseEnvelope &envelope,
    std::vector<size_t> broughtHashes, qsizetype broughtWithSource)
{
    std::sort(broughtHashes.begin(), broughtHashes.end());
    const auto brought = qsizetype(broughtHashes.size());
    if (std::adjacent_find(broughtHashes.cbegin(), broughtHashes.cend()) == broughtHashes.cend()
        && tables.serverIDs.size() == brought && tables.listByServerID.size() == brought
        && tables.sourceIdentityByServerID.size() == broughtWithSource) {
        return false;
    }
    QSet<QString> present;
    present.reserve(envelope.items.size());
    for (const auto &item : envelope.items) {
        present.insert(item.local_id.trimmed());
    }
    const auto stale = [&present](const QString &serverID) { return !present.contains(serverID); };
    bool changed = false;
    changed |= tables.serverIDs.removeIf(stale) > 0;
    changed |= tables.listByServerID.removeIf([&](const auto &entry) { return stale(entry.key()); }) > 0;
    changed |= tables.sourceIdentityByServerID.removeIf([&](const auto &entry) { return stale(entry.key()); }) > 0;
    changed |= tables.completed.removeIf(stale) > 0;
    return changed;
}

} // namespace

bool CloudSyncState::foldIntoRemoteIdentityTables(RemoteIdentityTables &tables, const SyncResponseEnvelope &envelope)
{
    // The cache is changed in place, and only where an entry changes: a small answer costs what it
    // holds, and a full snapshot that brings the cache as it was copies and rebuilds nothing (the
    // tables are shared with the caller's until written). A full snapshot also drops whatever it
    // did not bring.
    const bool full = envelope.full_snapshot;
    // The list each touched item had before this answer (absent: none known), to tell a move.
    QHash<QString, std::optional<QString>> listsBefore;
    const auto listBefore = [&](const QString &serverID) -> std::optional<QString> {
        if (const auto touched = listsBefore.constFind(serverID); touched != listsBefore.cend()) {
            return *touched;
        }
        const auto found = tables.listByServerID.constFind(serverID);
        auto list = found == tables.listByServerID.cend() ? std::nullopt : std::optional<QString>(*found);
        listsBefore.insert(serverID, list);
        return list;
    };
    bool changed = false;
    if (!full) {
        for (const auto &id : envelope.deleted_ids) {
            listBefore(id);
            changed |= tables.sourceIdentityByServerID.remove(id);
            changed |= tables.serverIDs.remove(id);
            changed |= tables.listByServerID.remove(id);
            changed |= tables.completed.remove(id);
        }
    }
    std::vector<size_t> broughtHashes;
    qsizetype broughtWithSource = 0;
    if (full) {
        broughtHashes.reserve(std::size_t(envelope.items.size()));
    }
    for (const auto &item : envelope.items) {
        const auto serverID = item.local_id.trimmed();
        if (serverID.isEmpty()) {
            continue;
        }
        if (full) {
            broughtHashes.push_back(qHash(serverID, QHashSeed::globalSeed()));
        }
        const auto list = MatchText::trimmed(item.list_id);
        const auto current = tables.listByServerID.constFind(serverID);
        const bool listChanged = current == tables.listByServerID.cend() || *current != list;
        // A full snapshot reads the table as it is: an id it repeats moved if any copy differs
        // from the copy before it, which is the same as differing from the list it had before.
        bool moved = listChanged;
        if (!full) {
            const auto before = listBefore(serverID);
            moved = !before || *before != list;
        }
        if (moved) {
            tables.listMoved.insert(serverID);
        }
        if (listChanged) {
            tables.listByServerID.insert(serverID, list);
            changed = true;
        }
        if (!tables.serverIDs.contains(serverID)) {
            tables.serverIDs.insert(serverID);
            changed = true;
        }
        if (item.is_completed != tables.completed.contains(serverID)) {
            item.is_completed ? void(tables.completed.insert(serverID)) : void(tables.completed.remove(serverID));
            changed = true;
        }
        const auto source = MatchText::trimmed(item.source_item_id);
        if (!source.isEmpty()) {
            ++broughtWithSource;
            if (const auto held = tables.sourceIdentityByServerID.constFind(serverID);
                held == tables.sourceIdentityByServerID.cend() || *held != source) {
                tables.sourceIdentityByServerID.insert(serverID, source);
                changed = true;
            }
        } else if (tables.sourceIdentityByServerID.contains(serverID)) {
            tables.sourceIdentityByServerID.remove(serverID);
            changed = true;
        }
    }
    if (full) {
        changed |= dropIdsNotBrought(tables, envelope, std::move(broughtHashes), broughtWithSource);
    }
    return changed;
}

void CloudSyncState::noteRemoteReminderUpsert(
    const QString &serverID, const std::optional<QString> &sourceID, bool completed)
{
    m_cachedRemoteServerIDs.insert(serverID);
    if (completed) {
        m_cachedRemoteCompletedServerIDs.insert(serverID);
    } else {
        m_cachedRemoteCompletedServerIDs.remove(serverID);
    }
    if (const auto source = MatchText::trimmed(sourceID); !source.isEmpty()) {
        m_cachedRemoteSourceIdentityByServerID.insert(serverID, source);
    } else {
        m_cachedRemoteSourceIdentityByServerID.remove(serverID);
    }
    m_remoteIdentityCacheNeedsWrite = true;
}

// ---- clearing

void CloudSyncState::clearCloudSyncState(const QString &reason)
{
    raiseSyncStateEpoch();
    saveCloudPullCursor(QString());
    saveCloudPushCursor(QString());
    m_reminderMappingIndex.removeAll();
    m_listMappingIndex.removeAll();
    m_redundantCompletedCopyServerIDs.clear();
    m_completionCopies.clear();
    m_defaults.setStringMap(MatchingText::keyCompletionCopies, {});
    m_remindersLostByDatabase.clear();
    m_defaults.setStringArray(MatchingText::keyRemindersLostByDatabase, {});
    m_pendingJournal.clear();
    m_pendingEntries.clear();
    m_tentativeMappings.clear();
    m_uncommittedMappings.clear();
    saveReminderMappings();
    saveListMappings();
    if (m_journalPath) {
        // A journal replayed over the cleared maps would bring the old mappings back.
        m_reminderMappingsNeedSave = true;
        m_listMappingsNeedSave = true;
        foldMappingJournal();
    }
    clearRemoteIdentityCache();
    if (m_onCleared) {
        m_onCleared();
    }
    m_log.appendLog(reason);
}

} // namespace quorvin
