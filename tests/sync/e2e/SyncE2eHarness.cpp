/*
 * Runs the Mac sync service end to end against an in-process server, on a manual clock and a local
 * reminder store. The constructor creates a server user with a Mac session and a phone, and writes
 * the base URL and token into a settings file. `launch` builds the service from that file, and
 * `settle`, `interruptPass` and `quit` advance virtual time around its passes. Because the
 * settings file and the files beside it outlive each service, a later `launch` resumes from the
 * saved sync state. The remaining helpers edit the local store or read the server model, the
 * request journal and the diagnostic log for assertions.
 */
#include "SyncE2eHarness.h"

#include "activity/DiagnosticLog.h"
#include "matching/CloudSyncState.h"
#include "matching/SyncStateStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace quorvin::test {

namespace {
// Time zone used to turn instants into wall-clock date components and back again.
const QString kZone = u"Asia/Shanghai"_s;
} // namespace

SyncE2eHarness::SyncE2eHarness(HttpSession *http, const QString &baseUrl)
    : model(syncModel(server))
    , m_http(http)
    , m_baseUrl(baseUrl)
{
    // Local ids break ties in matching and upload order, so a scenario replays exactly from its
    // seed only with ids that are the same on every run.
    store.setIdGenerator(
        [next = 0]() mutable { return u"00000000-0000-4000-8000-%1"_s.arg(++next, 12, 10, QLatin1Char('0')); });
    // The user is created by phone number, and the Mac session token below is tied to
    // `macDeviceId`.
    userId = server.createUser(u"+8613800138000"_s);
    macToken = server.createSession(userId, u"mqv"_s, macDeviceId, u"Mac"_s, u"macos"_s);
    // The phone shares the same server and user, so it acts as a second device on the same
    // account.
    phone = std::make_unique<Phone>(server, userId);
    // A reminders database as a user has it: one list, where new reminders go.
    store.setDefaultListId(localList(u"Reminders"_s));
    // A temporary defaults object over the same file the service opens at `launch`, so the service
    // finds its URL and token there.
    FileUserDefaults seed(settingsFilePath());
    seed.setString(u"Quorvin.CloudBaseURL"_s, m_baseUrl);
    seed.setString(u"Quorvin.CloudAuthToken"_s, macToken);
}

// Prefers `/dev/shm` when it is a writable directory, which keeps scratch files in memory, and
// otherwise uses the system temp directory; the trailing X's form a temporary-directory name
// pattern.
QString SyncE2eHarness::scratchDirTemplate()
{
    const QFileInfo shared(u"/dev/shm"_s);
    const QString base = shared.isDir() && shared.isWritable() ? shared.filePath() : QDir::tempPath();
    return base + u"/quorvin-e2e-XXXXXX"_s;
}

// Only a launched service needs an orderly shutdown.
SyncE2eHarness::~SyncE2eHarness()
{
    if (service) {
        quit();
    }
}

// Only the file is rewritten, so the new URL takes effect when a service next reads these
// settings.
void SyncE2eHarness::useBaseUrl(const QString &baseUrl)
{
    m_baseUrl = baseUrl;
    FileUserDefaults(settingsFilePath()).setString(u"Quorvin.CloudBaseURL"_s, baseUrl);
}

// The service reads from `*defaults`, so `defaults` must be created first. Startup is driven on
// the virtual clock for at most 10 minutes.
void SyncE2eHarness::launch()
{
    defaults = std::make_unique<FileUserDefaults>(settingsFilePath(), clock);
    service = std::make_unique<QuorvinMacService>(*defaults, http(), clock, store);
    service->setAfterEachPassAwait(afterEachPassAwait);
    runInVirtualTime(clock, service->startIfNeeded(), 10min);
}

// Waits up to 30 virtual minutes for a running pass to end. Events are drained after shutdown and
// again after destruction so queued callbacks run while their targets still exist; `defaults` is
// dropped last because the service refers to it.
void SyncE2eHarness::quit()
{
    if (!service) {
        return;
    }
    clock.runUntil([&] { return !service->isCloudSyncRunnerActive(); }, 30min);
    service->shutdown();
    ManualClock::drainEvents();
    service.reset();
    ManualClock::drainEvents();
    defaults.reset();
}

// Stops the service in the middle of a pass once `when()` holds. With `Kill`, it also snapshots
// the settings file, its sibling files and the store's commit count at that moment, then restores
// them after the stop, so disk looks as if the process died there. Returns false if no service is
// running, the condition is not met within `limit`, or the stop signal does not arrive within one
// minute.
bool SyncE2eHarness::interruptPass(const std::function<bool()> &when, Interruption how, std::chrono::milliseconds limit)
{
    if (!service) {
        return false;
    }
    bool interrupted = false;
    std::optional<QByteArray> settingsAtKill;
    // The files beside the settings (the mapping journal, the uploads in doubt) by path.
    QHash<QString, QByteArray> besideAtKill;
    const QString settingsName = QFileInfo(settingsFilePath()).fileName();
    const auto filesBeside = [&] {
        QStringList paths;
        for (const QString &name : QDir(dir.path()).entryList({settingsName + u".*"_s}, QDir::Files)) {
            paths.append(dir.filePath(name));
        }
        return paths;
    };
    int commitsAtKill = 0;
    const auto interruptIfDue = [&] {
        // Fires at most once and only while a pass is active, so a condition that becomes true
        // between passes waits for the next one.
        if (interrupted || !service->isCloudSyncRunnerActive() || !when()) {
            return;
        }
        interrupted = true;
        if (how == Interruption::Kill) {
            QFile file(settingsFilePath());
            // An unreadable settings file is recorded as empty, so the restore step writes an
            // empty file.
            settingsAtKill = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            for (const QString &path : filesBeside()) {
                if (QFile beside(path); beside.open(QIODevice::ReadOnly)) {
                    besideAtKill.insert(path, beside.readAll());
                }
            }
            commitsAtKill = store.counters().commits;
        }
        service->requestStop();
    };
    // Also checks on each store change, so the interruption can land between two writes of a
    // single pass and not only when the clock polls.
    const auto watch = QObject::connect(&store, &ReminderStore::changed, interruptIfDue);
    clock.runUntil(
        [&] {
            interruptIfDue();
            return interrupted;
        },
        limit);
    QObject::disconnect(watch);
    if (!interrupted) {
        return false;
    }

    bool stopped = false;
    const auto done = QObject::connect(service.get(), &QuorvinMacService::stopped, [&] { stopped = true; });
    clock.runUntil([&] { return stopped; }, 1min);
    QObject::disconnect(done);
    service->finishAfterStop();
    service.reset();
    ManualClock::drainEvents();
    defaults.reset();
    if (settingsAtKill) {
        // A killed process could not have committed reminders, so any commit made while stopping
        // fails the scenario.
        EXPECT_EQ(store.counters().commits, commitsAtKill) << "the reminder store changed after the kill";
        QFile file(settingsFilePath());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(*settingsAtKill) >= 0);
        // Removes the current sibling files first, so any file created after the kill disappears
        // before the snapshot is written back.
        for (const QString &path : filesBeside()) {
            QFile::remove(path);
        }
        for (auto it = besideAtKill.cbegin(); it != besideAtKill.cend(); ++it) {
            QFile beside(it.key());
            EXPECT_TRUE(beside.open(QIODevice::WriteOnly) && beside.write(it.value()) >= 0);
        }
    }
    return stopped;
}

// Quiet means no pass is running, the pull cursor matches the server's current cursor, and a push
// cursor exists with no local item, deletion, list or list deletion recorded after it.
bool SyncE2eHarness::isQuiet() const
{
    if (!service || service->isCloudSyncRunnerActive()) {
        return false;
    }
    if (service->syncState().cloudPullCursor() != model.currentCursor(userId)) {
        return false;
    }
    const QString push = service->syncState().cloudPushCursor();
    if (push.isEmpty()) {
        return false;
    }
    const SyncResponseEnvelope pending = service->stateStore().syncResponse(push);
    return pending.items.isEmpty() && pending.deleted_ids.isEmpty() && pending.lists.isEmpty()
        && pending.deleted_list_ids.isEmpty();
}

// Lists in words why `isQuiet` would fail, for use in assertion messages, and always appends the
// last attempt status.
QString SyncE2eHarness::unrest() const
{
    if (!service) {
        return u"not running"_s;
    }
    QStringList reasons;
    if (service->isCloudSyncRunnerActive()) {
        reasons << u"a pass is running"_s;
    }
    if (service->syncState().cloudPullCursor() != model.currentCursor(userId)) {
        reasons << u"pull cursor %1, server at %2"_s.arg(
            service->syncState().cloudPullCursor(), model.currentCursor(userId));
    }
    const QString push = service->syncState().cloudPushCursor();
    if (push.isEmpty()) {
        reasons << u"no push cursor"_s;
    } else {
        const SyncResponseEnvelope pending = service->stateStore().syncResponse(push);
        QStringList ids;
        for (const ReminderPayload &item : pending.items) {
            // Collects titles rather than ids, so the message stays readable.
            ids << item.title;
        }
        if (!ids.isEmpty() || !pending.deleted_ids.isEmpty() || !pending.lists.isEmpty()
            || !pending.deleted_list_ids.isEmpty()) {
            reasons << u"local changes after push cursor %1: items [%2], %3 deletions, %4 lists, %5 list deletions"_s
                           .arg(push, ids.join(u", "_s))
                           .arg(pending.deleted_ids.size())
                           .arg(pending.lists.size())
                           .arg(pending.deleted_list_ids.size());
        }
    }
    reasons << u"status "_s + service->lastSyncAttemptStatus();
    // Scans from newest to oldest and keeps only the most recent line containing the sync-failure
    // marker.
    for (auto it = service->diagnosticLog().logs().crbegin(); it != service->diagnosticLog().logs().crend(); ++it) {
        if (it->text.contains(u"云同步失败 ["_s)) {
            reasons << u"last failure: "_s + it->text;
            break;
        }
    }
    return reasons.join(u"; "_s);
}

// Requires a launched service. Each round waits up to 5 minutes for a pass to end, then advances 4
// seconds and checks `isQuiet`; it succeeds after two quiet rounds in a row. For example, quiet,
// busy, quiet resets the count to 1, and one more quiet round returns true. The deadline is
// checked only between rounds.
bool SyncE2eHarness::settle(std::chrono::milliseconds limit)
{
    const QDateTime deadline = clock.now().addMSecs(limit.count());
    int quietRounds = 0;
    while (clock.now() < deadline) {
        clock.runUntil([&] { return !service->isCloudSyncRunnerActive(); }, 5min);
        clock.advance(4s);
        quietRounds = isQuiet() ? quietRounds + 1 : 0;
        if (quietRounds >= 2) {
            return true;
        }
    }
    return false;
}

QDateTime SyncE2eHarness::at(const QString &isoText)
{
    // Invalid text yields an invalid `QDateTime`.
    return QDateTime::fromString(isoText, Qt::ISODateWithMs).toUTC();
}

// Milliseconds are dropped. For example, 16:30:05 UTC becomes 00:30:05 on the next day in the
// UTC+8 zone.
DateComponents SyncE2eHarness::componentsOf(const QDateTime &instant)
{
    const QDateTime local = instant.toTimeZone(QTimeZone(kZone.toUtf8()));
    DateComponents components;
    components.year = local.date().year();
    components.month = local.date().month();
    components.day = local.date().day();
    components.hour = local.time().hour();
    components.minute = local.time().minute();
    components.second = local.time().second();
    components.timeZone = kZone;
    return components;
}

QString SyncE2eHarness::defaultListId() const
{
    // Empty when the store has no default list.
    return store.defaultListForNewReminders().value_or(ReminderList {}).id;
}

QString SyncE2eHarness::localList(const QString &title)
{
    ReminderList list;
    list.title = title;
    // Expects the store to have at least one source, and puts the list in the first one.
    list.sourceId = store.sources().front().id;
    return store.saveList(list).id;
}

void SyncE2eHarness::renameLocalList(const QString &listId, const QString &title)
{
    // Throws if the list id is unknown.
    ReminderList list = store.list(listId).value();
    list.title = title;
    store.saveList(list);
}

void SyncE2eHarness::deleteLocalList(const QString &listId)
{
    store.removeList(listId);
}

QString SyncE2eHarness::localReminder(const LocalReminder &wanted)
{
    Reminder reminder;
    reminder.title = wanted.title;
    // `listId` falls back to the default list; `daily` sets a single default-constructed
    // recurrence rule.
    reminder.listId = wanted.listId.value_or(defaultListId());
    reminder.notes = wanted.notes;
    if (wanted.due) {
        reminder.dueDateComponents = componentsOf(*wanted.due);
    }
    if (wanted.daily) {
        reminder.recurrenceRules = {RecurrenceRule {}};
    }
    reminder.completed = wanted.completed;
    return store.saveReminder(reminder).id;
}

void SyncE2eHarness::editLocal(const QString &id, const std::function<void(Reminder &)> &change)
{
    // Throws if the reminder id is unknown.
    Reminder reminder = store.reminder(id).value();
    change(reminder);
    store.saveReminder(reminder);
}

void SyncE2eHarness::deleteLocal(const QString &id)
{
    store.removeReminder(id);
}

void SyncE2eHarness::completeLocal(const QString &id, bool completed)
{
    editLocal(id, [&](Reminder &reminder) {
        reminder.completed = completed;
        // The completion date comes from the virtual clock, so runs replay exactly.
        reminder.completionDate = completed ? std::optional<QDateTime>(clock.now()) : std::nullopt;
    });
}

// Completing an occurrence ends the series: the original loses its rule and is marked completed. A
// copy with a cleared id and external id becomes the next occurrence, due one day later. The two
// saves pass false and are followed by one `commit`, and the new id is returned.
QString SyncE2eHarness::completeLocalRecurring(const QString &id)
{
    Reminder series = store.reminder(id).value();
    Reminder next = series;
    next.id.clear();
    next.externalId.reset();
    if (series.dueDateComponents) {
        // Year, month and day must be set; a missing time part counts as 0 and a missing zone as
        // `kZone`. Adding a day in that zone keeps the wall-clock time.
        const QDateTime due = QDateTime(
            QDate(*series.dueDateComponents->year, *series.dueDateComponents->month, *series.dueDateComponents->day),
            QTime(series.dueDateComponents->hour.value_or(0), series.dueDateComponents->minute.value_or(0),
                series.dueDateComponents->second.value_or(0)),
            QTimeZone(series.dueDateComponents->timeZone.value_or(kZone).toUtf8()));
        next.dueDateComponents = componentsOf(due.addDays(1));
    }
    series.recurrenceRules.clear();
    series.completed = true;
    series.completionDate = clock.now();
    store.saveReminder(series, false);
    const QString nextId = store.saveReminder(next, false).id;
    store.commit();
    return nextId;
}

// Returns nothing when no reminder has the title or when more than one does.
std::optional<Reminder> SyncE2eHarness::localByTitle(const QString &title) const
{
    std::optional<Reminder> found;
    for (const Reminder &reminder : store.reminders()) {
        if (reminder.title == title) {
            if (found) {
                return std::nullopt;
            }
            found = reminder;
        }
    }
    return found;
}

// Joins the server requests whose body contains `text` (time, method, path, status, body),
// followed by matching diagnostic lines when a service exists.
QString SyncE2eHarness::traceOf(const QString &text) const
{
    QStringList lines;
    for (const CloudJournalEntry &entry : server.journal()) {
        const QString body = QString::fromUtf8(entry.request.body);
        if (body.contains(text)) {
            lines << u"%1 %2 %3 -> %4: %5"_s
                         .arg(entry.request.receivedAt.toString(Qt::ISODateWithMs), entry.request.method,
                             entry.request.path())
                         .arg(entry.status)
                         .arg(body);
        }
    }
    if (service) {
        for (const LogLine &line : service->diagnosticLog().logs()) {
            if (line.text.contains(text)) {
                lines << line.text;
            }
        }
    }
    return lines.join(u'\n');
}

// False when no service is running, since the log belongs to the service.
bool SyncE2eHarness::logged(const QString &fragment) const
{
    if (!service) {
        return false;
    }
    return std::ranges::any_of(
        service->diagnosticLog().logs(), [&](const LogLine &line) { return line.text.contains(fragment); });
}

QList<QJsonObject> SyncE2eHarness::serverItemsTitled(const QString &title) const
{
    QList<QJsonObject> items;
    // Reads the server model's live items for this user, so deleted items are not counted.
    for (const QJsonObject &item : model.liveItems(userId)) {
        if (item.value("title"_L1).toString() == title) {
            items << item;
        }
    }
    return items;
}

// Lists "METHOD path" for each request from journal index `from` onward. It skips `/sync/wait`
// long polls and `/auth/` calls, so only sync traffic is compared.
QStringList SyncE2eHarness::syncRequestLines(qsizetype from) const
{
    QStringList lines;
    const QList<CloudJournalEntry> journal = server.journal();
    for (qsizetype i = from; i < journal.size(); ++i) {
        const CloudRequest &request = journal[i].request;
        const QString path = request.path();
        if (path == u"/sync/wait"_s || path.startsWith(u"/auth/"_s)) {
            continue;
        }
        lines << request.method + u' ' + path;
    }
    return lines;
}

} // namespace quorvin::test
