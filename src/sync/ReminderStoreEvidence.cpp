/*
 * Keeps the evidence that decides whether a local reminder or list missing from the store may be
 * treated as deleted. That evidence is: store parts that went back (restored or replaced, with ""
 * meaning the whole store), lists held because they are late at start or gone with their account,
 * and deletions waiting on a held list. The constructor loads this state from UserDefaults.
 * takeStart must run before anything is written; it compares the store's marks with those seen
 * last and then calls noteStore, which records the current marks and list places.
 * holdListsMissingAtStart, takeRefresh and takeListsSettled hold or release lists, and
 * whyKeepReminder and whyKeepList read the result. Only AwayWithAccount holds are stored; Late
 * holds live only in memory.
 */
#include "sync/ReminderStoreEvidence.h"

#include "activity/ActivityLog.h"
#include "activity/DiagnosticLog.h"
#include "activity/Strings.h"
#include "matching/CloudSyncState.h"
#include "matching/ReminderRefreshEvent.h"
#include "matching/Strings.h"
#include "platform/defaults/UserDefaults.h"
#include "sync/Strings.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace quorvin {

using namespace Qt::Literals::StringLiterals;

namespace {

// Enough to find a mark again after a few restarts of a database, or a copy put back from a while
// ago; a part's marks move on with every write.
constexpr qsizetype earlierMarksKept = 32;

// Keys of each stored place object, which holds the list's account and its title.
const QString placeAccount = u"account"_s;
const QString placeTitle = u"title"_s;

// `earlier` with `more` after it, each mark once at its latest place, without `now`, the last
// `earlierMarksKept` of them.
QStringList joinedMarks(QStringList earlier, const QStringList &more, const QString &now)
{
    // For example, earlier [a,b,c], more [b,d] and now d give [a,c,b,d] after this loop, and
    // [a,c,b] once now is removed.
    for (const auto &mark : more) {
        earlier.removeAll(mark);
        earlier.append(mark);
    }
    earlier.removeAll(now);
    earlier.removeAll(QString());
    // Drops the oldest marks from the front. A list of 40 loses its first 8.
    if (earlier.size() > earlierMarksKept) {
        earlier.remove(0, earlier.size() - earlierMarksKept);
    }
    return earlier;
}

// The lists of strings stored under `key`, by name; what is not a string is skipped.
QHash<QString, QStringList> storedStringLists(const UserDefaults &defaults, const QString &key)
{
    QHash<QString, QStringList> lists;
    // A missing key or a non-object value gives an empty hash.
    if (const auto stored = defaults.json(key); stored && stored->isObject()) {
        const auto object = stored->toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            QStringList strings;
            // A value that is not an array reads as an empty array, so its name is still inserted,
            // with an empty list.
            for (const auto &value : it.value().toArray()) {
                if (value.isString()) {
                    strings.append(value.toString());
                }
            }
            lists.insert(it.key(), strings);
        }
    }
    return lists;
}

// Sorted, so that the stored file does not change with the order of a set.
QJsonArray sortedArray(const QSet<QString> &strings)
{
    QStringList sorted(strings.cbegin(), strings.cend());
    sorted.sort();
    return QJsonArray::fromStringList(sorted);
}

} // namespace

ReminderStoreEvidence::ReminderStoreEvidence(UserDefaults &defaults, ReminderStore &store, CloudSyncState &syncState,
    DiagnosticLog &log, ActivityLog &activityLog, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_store(store)
    , m_syncState(syncState)
    , m_log(log)
    , m_activityLog(activityLog)
{
    // A stored "" element means the whole store went back.
    if (const auto parts = defaults.stringArray(MatchingText::keyReminderStorePartsGoneBack)) {
        m_partsGoneBack = QSet<QString>(parts->cbegin(), parts->cend());
    }
    m_earlierMarks = storedStringLists(defaults, SyncText::keyReminderStoreEarlierMarks);
    if (const auto stored = defaults.json(SyncText::keyReminderListPlaces); stored && stored->isObject()) {
        const auto object = stored->toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            const auto place = it.value().toObject();
            // A place whose account is not a string is skipped. A missing title reads as an empty
            // string.
            if (place.value(placeAccount).isString()) {
                m_places.insert(
                    it.key(), Place {place.value(placeAccount).toString(), place.value(placeTitle).toString()});
            }
        }
    }
    const auto away = storedStringLists(defaults, SyncText::keyReminderListsAwayWithAccount);
    for (auto it = away.cbegin(); it != away.cend(); ++it) {
        // Every stored entry becomes an away hold. Late holds are never stored, so they start out
        // empty.
        m_holds.insert(it.key(), Held {Hold::AwayWithAccount, QSet<QString>(it->cbegin(), it->cend())});
    }
    const auto waiting = storedStringLists(defaults, SyncText::keyReminderDeletionsWaiting);
    for (auto it = waiting.cbegin(); it != waiting.cend(); ++it) {
        // Entries with no ids are dropped.
        if (!it->isEmpty()) {
            m_deletionsWaiting.insert(it.key(), QSet<QString>(it->cbegin(), it->cend()));
        }
    }
}

// ---- the verdicts

std::optional<ReminderStoreEvidence::Keep> ReminderStoreEvidence::whyKeepReminder(
    const QString &localID, const std::optional<QString> &localListID) const
{
    // Checks run in a fixed order, and the first match decides the reason returned.
    if (m_syncState.remindersLostByDatabase().contains(localID)) {
        return Keep::LostByDatabase;
    }
    // heldListOf also catches a reminder recorded under a held list when its current list id is
    // unknown or different.
    if ((localListID && m_holds.contains(*localListID)) || heldListOf(localID)) {
        return Keep::ListHeld;
    }
    // "" is the whole store.
    if (m_partsGoneBack.contains(QString())
        || (localListID && !localListID->isEmpty() && m_partsGoneBack.contains(*localListID))) {
        return Keep::PartWentBack;
    }
    return std::nullopt;
}

std::optional<ReminderStoreEvidence::Keep> ReminderStoreEvidence::whyKeepList(const QString &localListID) const
{
    if (m_holds.contains(localListID)) {
        return Keep::ListHeld;
    }
    // Another store in place of the one synced holds none of its lists.
    if (m_partsGoneBack.contains(QString())) {
        return Keep::PartWentBack;
    }
    return std::nullopt;
}

bool ReminderStoreEvidence::serverListHeld(const std::optional<QString> &serverListID) const
{
    // Returns early when nothing is held or no server list is given.
    if (m_holds.isEmpty() || !serverListID) {
        return false;
    }
    const auto local = m_syncState.listMappingIndex().localID(*serverListID);
    return local && m_holds.contains(*local);
}

std::optional<QString> ReminderStoreEvidence::heldListOf(const QString &localID) const
{
    // Linear over the holds. The first hold that records the reminder wins.
    for (auto it = m_holds.cbegin(); it != m_holds.cend(); ++it) {
        if (it->reminders.contains(localID)) {
            return it.key();
        }
    }
    return std::nullopt;
}

QSet<QString> ReminderStoreEvidence::heldLists() const
{
    QSet<QString> lists;
    for (auto it = m_holds.cbegin(); it != m_holds.cend(); ++it) {
        lists.insert(it.key());
    }
    return lists;
}

// ---- a start

void ReminderStoreEvidence::takeStart()
{
    const auto &seen = m_syncState.seenStoreMarks();
    // Each part's marks as the store is asked about them: the last one seen first.
    QHash<QString, QStringList> marks;
    // For example, a seen mark m5 with earlier marks [m2,m3,m4] (stored oldest first) gives
    // [m5,m4,m3,m2].
    for (auto it = seen.parts.cbegin(); it != seen.parts.cend(); ++it) {
        QStringList part {it.value()};
        const auto earlier = m_earlierMarks.value(it.key());
        for (auto mark = earlier.crbegin(); mark != earlier.crend(); ++mark) {
            part.append(*mark);
        }
        marks.insert(it.key(), part);
    }
    // Before anything is written: a number given once is never given again.
    m_store.numberWritesAbove(marks);

    QSet<QString> goneBack;
    // An empty seen database means no earlier run recorded one, so nothing counts as gone back.
    if (!seen.database.isEmpty() && seen.database != m_store.databaseIdentity()) {
        // Another database in place of the one the app wrote into (the user switched stores)
        // holds none of it: the whole of it counts as gone back.
        goneBack.insert(QString());
        // Those marks belong to the database that was replaced.
        m_earlierMarks.clear();
    } else if (!seen.database.isEmpty()) {
        for (auto it = marks.cbegin(); it != marks.cend(); ++it) {
            // A part whose mark cannot be read tells nothing: nothing it lacks is deleted either.
            if (m_store.partSince(it.key(), it.value()) != ReminderStore::PartSince::Kept) {
                goneBack.insert(it.key());
            }
        }
    }
    if (!goneBack.isEmpty()) {
        QStringList named(goneBack.cbegin(), goneBack.cend());
        named.sort();
        m_log.appendLog(SyncText::logStoreWentBackPrefix + named.join(u','));
        const auto before = m_partsGoneBack.size();
        // The stored set is rewritten only when it grew.
        m_partsGoneBack.unite(goneBack);
        if (m_partsGoneBack.size() != before) {
            m_defaults.setEncodedStringSet(MatchingText::keyReminderStorePartsGoneBack, m_partsGoneBack);
        }
    }

    // Lists away with their account in an earlier run that show again: the account is back.
    if (!m_holds.isEmpty()) {
        try {
            QSet<QString> present;
            for (const auto &list : m_store.lists()) {
                present.insert(list.id);
            }
            // Iterates over a copy, because release takes entries out of m_holds.
            const auto held = heldLists();
            for (const auto &list : held) {
                if (present.contains(list)) {
                    release(list, list);
                }
            }
            // A present list that is not mapped may be a held list shown again under a new id; its
            // reminders tell which one.
            for (const auto &list : std::as_const(present)) {
                // Stops once nothing is held any more.
                if (m_holds.isEmpty()) {
                    break;
                }
                if (m_syncState.listMappingIndex().containsLocalID(list)) {
                    continue;
                }
                QStringList reminders;
                for (const auto &reminder : m_store.reminders(QStringList {list})) {
                    reminders.append(reminder.id);
                }
                if (const auto joined = heldListJoinedBy(reminders)) {
                    release(*joined, list);
                }
            }
        } catch (const ReminderStoreError &) {
            // Read at the next start, or when the store shows the lists.
        }
    }
    // Runs after the comparison, so the marks just checked are the ones replaced.
    noteStore();
}

void ReminderStoreEvidence::holdListsMissingAtStart(const QSet<QString> &present)
{
    // The lists of a store gone back as a whole (another one in its place) are no lists away.
    if (m_partsGoneBack.contains(QString())) {
        return;
    }
    int late = 0;
    int away = 0;
    std::optional<QHash<QString, QSet<QString>>> remindersOf;
    const auto &mapped = m_syncState.listMappingIndex().localToServers();
    for (auto it = mapped.cbegin(); it != mapped.cend(); ++it) {
        // Skips lists that are present, already held, or still found by the store.
        if (present.contains(it.key()) || m_holds.contains(it.key()) || m_store.list(it.key())) {
            continue;
        }
        const auto kind = holdFor(it.key());
        if (!kind) {
            continue;
        }
        // Built lazily, and only once, the first time a list actually needs a hold.
        if (!remindersOf) {
            // Where each mapped reminder was when last pulled: those of a held list are its.
            remindersOf.emplace();
            const auto &reminders = m_syncState.reminderMappingIndex().serverToLocal();
            for (auto reminder = reminders.cbegin(); reminder != reminders.cend(); ++reminder) {
                if (const auto list = m_syncState.cachedLocalListOf(reminder.key())) {
                    (*remindersOf)[*list].insert(reminder.value());
                }
            }
        }
        hold(it.key(), *kind, remindersOf->value(it.key()));
        // Counts late and away holds separately for the two log lines.
        ++(*kind == Hold::Late ? late : away);
    }
    if (late > 0) {
        m_log.appendLog(SyncText::logListsHeldPrefix + QString::number(late));
    }
    if (away > 0) {
        m_log.appendLog(SyncText::logListsAwayWithAccountPrefix + QString::number(away));
    }
}

void ReminderStoreEvidence::forgetPartsGoneBack()
{
    if (!m_partsGoneBack.isEmpty()) {
        m_partsGoneBack.clear();
        // Stored as an empty array instead of being removed.
        m_defaults.setStringArray(MatchingText::keyReminderStorePartsGoneBack, {});
    }
}

// ---- while running

namespace {

// Takes out of `event` the lists of `lists` that appeared (`appeared`) or left, with the reminders
// that appeared or left with them; returns those reminders, by list.
QHash<QString, QSet<QString>> takeListChanges(ReminderRefreshEvent &event, const QSet<QString> &lists, bool appeared)
{
    // When appeared, the side is the after state and the other is the before state; otherwise the
    // reverse. A change matches only when the item exists on the side but not on the other, which
    // means a pure appearance or a pure removal.
    const auto side = [appeared](const auto &change) -> const auto &
    {
        return appeared ? change.after : change.before;
    };
    const auto other = [appeared](const auto &change) -> const auto &
    {
        return appeared ? change.before : change.after;
    };
    QHash<QString, QSet<QString>> reminders;
    // Taken out of the event, so the rest of the refresh does not treat them as changes made here.
    event.reminderChanges.removeIf([&](const ReminderRefreshItemChange &change) {
        const auto &item = side(change);
        if (!item || other(change) || !lists.contains(item->list_id.value_or(QString()))) {
            return false;
        }
        reminders[item->list_id.value_or(QString())].insert(item->local_id);
        return true;
    });
    event.listChanges.removeIf([&](const ReminderRefreshListChange &change) {
        return side(change) && !other(change) && lists.contains(side(change)->list_id);
    });
    int count = 0;
    for (const auto &ids : std::as_const(reminders)) {
        count += int(ids.size());
    }
    (appeared ? event.upserts : event.deletions) -= count;
    return reminders;
}

} // namespace

ReminderStoreEvidence::Outcome ReminderStoreEvidence::takeRefresh(ReminderRefreshEvent &event)
{
    Outcome outcome;
    const auto taken = [&outcome](const QHash<QString, QSet<QString>> &reminders, const QSet<QString> &lists) {
        for (const auto &ids : reminders) {
            outcome.reminders.unite(ids);
        }
        outcome.lists.unite(lists);
    };
    // Held lists that show again, under their own ids or, with their account back, under new ones.
    QSet<QString> shown;
    for (const auto &change : std::as_const(event.listChanges)) {
        // Only lists that newly appeared in this refresh.
        if (!change.after || change.before) {
            continue;
        }
        const auto &list = change.after->list_id;
        if (m_holds.contains(list)) {
            release(list, list);
            shown.insert(list);
        } else if (!m_holds.isEmpty() && !m_syncState.listMappingIndex().containsLocalID(list)) {
            QStringList reminders;
            for (const auto &item : std::as_const(event.reminderChanges)) {
                if (item.after && !item.before && item.after->list_id == list) {
                    reminders.append(item.after->local_id);
                }
            }
            if (const auto joined = heldListJoinedBy(reminders)) {
                release(*joined, list);
                shown.insert(list);
            }
        }
    }
    if (!shown.isEmpty()) {
        // As the app last synced them: their appearing is no change made here, and a pass over
        // the full snapshot settles which side changed what since.
        const auto reminders = takeListChanges(event, shown, true);
        taken(reminders, shown);
        m_log.appendLog(SyncText::logHeldListsShownPrefix + QString::number(shown.size())
            + SyncText::logHeldListsShownReminders + QString::number(outcome.reminders.size()));
        // Asks the caller to run a pass over the full snapshot.
        outcome.rebase = true;
    }

    // Mapped lists that leave with their account, or before the lists have settled.
    QHash<QString, Hold> left;
    QSet<QString> leaving;
    int away = 0;
    for (const auto &change : std::as_const(event.listChanges)) {
        // Only mapped lists that disappeared in this refresh.
        if (!change.before || change.after || !m_syncState.listMappingIndex().containsLocalID(change.before->list_id)) {
            continue;
        }
        if (const auto kind = holdFor(change.before->list_id)) {
            left.insert(change.before->list_id, *kind);
            leaving.insert(change.before->list_id);
            away += *kind == Hold::AwayWithAccount ? 1 : 0;
        }
    }
    if (!left.isEmpty()) {
        // Their changes leave the event before the holds record their reminders.
        const auto reminders = takeListChanges(event, leaving, false);
        for (auto it = left.cbegin(); it != left.cend(); ++it) {
            hold(it.key(), it.value(), reminders.value(it.key()));
        }
        taken(reminders, leaving);
        // Late holds are the lists that left minus those away with their account.
        if (left.size() > away) {
            m_log.appendLog(SyncText::logListsHeldPrefix + QString::number(left.size() - away));
        }
        if (away > 0) {
            m_log.appendLog(SyncText::logListsAwayWithAccountPrefix + QString::number(away));
        }
    }
    return outcome;
}

ReminderStoreEvidence::Outcome ReminderStoreEvidence::takeListsSettled()
{
    Outcome outcome;
    // One the store shows already, whose refresh is still to come, is released by that refresh.
    QSet<QString> missing;
    for (auto it = m_holds.cbegin(); it != m_holds.cend(); ++it) {
        // Only Late holds whose list the store still does not show.
        if (it->kind == Hold::Late && !m_store.list(it.key())) {
            missing.insert(it.key());
        }
    }
    int removed = 0;
    for (const auto &list : std::as_const(missing)) {
        // Its account gone meanwhile: away, not removed.
        if (holdFor(list) == Hold::AwayWithAccount) {
            // Re-holding as away stores the hold and records an activity entry, keeping the
            // reminders it had.
            hold(list, Hold::AwayWithAccount, m_holds.value(list).reminders);
            m_log.appendLog(SyncText::logListsAwayWithAccountPrefix + u"1"_s);
        } else {
            // Also drops any deletions waiting on that list.
            forgetHeldList(list);
            ++removed;
        }
    }
    if (removed > 0) {
        m_log.appendLog(SyncText::logHeldListsMissingPrefix + QString::number(removed));
        // A removed held list changes what the snapshot holds, so the caller rebases.
        outcome.rebase = true;
    }
    return outcome;
}

void ReminderStoreEvidence::noteStore()
{
    CloudSyncState::StoreMarks now {m_store.databaseIdentity(), m_store.progressMarks()};
    const auto &seen = m_syncState.seenStoreMarks();
    // Marks of another database say nothing about this one.
    if (!seen.database.isEmpty() && seen.database != now.database) {
        m_earlierMarks.clear();
    }
    // Every mark a part bore, as this run's store saw them and as an earlier run did.
    auto earlier = m_store.earlierProgressMarks();
    bool marksChanged = false;
    QSet<QString> parts;
    // Covers parts present now and parts remembered from earlier runs.
    for (auto it = now.parts.cbegin(); it != now.parts.cend(); ++it) {
        parts.insert(it.key());
    }
    for (auto it = m_earlierMarks.cbegin(); it != m_earlierMarks.cend(); ++it) {
        parts.insert(it.key());
    }
    for (const auto &part : std::as_const(parts)) {
        // The store's earlier marks for the part, then the mark seen last, are joined in that
        // order.
        QStringList more = earlier.value(part);
        if (const auto last = seen.parts.constFind(part); last != seen.parts.cend()) {
            more.append(*last);
        }
        const auto nowMark = now.parts.value(part);
        // A list no longer in the store and not held was removed: its marks go with it.
        const bool kept = now.parts.contains(part) || m_holds.contains(part);
        auto joined = kept ? joinedMarks(m_earlierMarks.value(part), more, nowMark) : QStringList();
        // Only entries that actually changed are rewritten, and the JSON is saved only if any did.
        if (joined != m_earlierMarks.value(part)) {
            marksChanged = true;
            if (joined.isEmpty()) {
                m_earlierMarks.remove(part);
            } else {
                m_earlierMarks.insert(part, joined);
            }
        }
    }
    if (marksChanged) {
        QJsonObject object;
        for (auto it = m_earlierMarks.cbegin(); it != m_earlierMarks.cend(); ++it) {
            object.insert(it.key(), QJsonArray::fromStringList(it.value()));
        }
        m_defaults.setJson(SyncText::keyReminderStoreEarlierMarks, object);
    }
    // Recorded after the comparison above, which reads the previous seen marks.
    m_syncState.noteStoreMarks(std::move(now));

    try {
        QHash<QString, Place> places;
        for (const auto &list : m_store.lists()) {
            // The list's source id is stored as its account.
            places.insert(list.id, Place {list.sourceId, list.title});
        }
        // A mapped list missing now keeps where it lived: whether its account is there tells
        // whether it was removed.
        for (auto it = m_places.cbegin(); it != m_places.cend(); ++it) {
            if (!places.contains(it.key()) && m_syncState.listMappingIndex().containsLocalID(it.key())) {
                places.insert(it.key(), it.value());
            }
        }
        const auto same = [](const QHash<QString, Place> &a, const QHash<QString, Place> &b) {
            if (a.size() != b.size()) {
                return false;
            }
            for (auto it = a.cbegin(); it != a.cend(); ++it) {
                const auto other = b.constFind(it.key());
                if (other == b.cend() || other->account != it->account || other->title != it->title) {
                    return false;
                }
            }
            return true;
        };
        // Saved only when some place differs, so an unchanged store writes nothing.
        if (!same(places, m_places)) {
            m_places = std::move(places);
            savePlaces();
        }
    } catch (const ReminderStoreError &) {
        // Taken the next time the store can be read.
    }
}

void ReminderStoreEvidence::noteDeletionWaiting(const QString &localListID, const QString &localID)
{
    m_deletionsWaiting[localListID].insert(localID);
    // Saved at once, so a waiting deletion survives a restart.
    saveDeletionsWaiting();
}

QSet<QString> ReminderStoreEvidence::deletionsThatWaited() const
{
    QSet<QString> due;
    for (auto it = m_deletionsWaiting.cbegin(); it != m_deletionsWaiting.cend(); ++it) {
        // Deletions in lists still held keep waiting.
        if (!m_holds.contains(it.key())) {
            due.unite(it.value());
        }
    }
    return due;
}

void ReminderStoreEvidence::forgetDeletionsThatWaited(const QSet<QString> &localIDs)
{
    bool changed = false;
    for (auto it = m_deletionsWaiting.begin(); it != m_deletionsWaiting.end();) {
        if (!m_holds.contains(it.key())) {
            // Only lists that are no longer held lose ids.
            changed = it->removeIf([&localIDs](const QString &id) { return localIDs.contains(id); }) > 0 || changed;
        }
        // An empty entry is erased whether or not its list is held.
        it = it->isEmpty() ? m_deletionsWaiting.erase(it) : std::next(it);
    }
    if (changed) {
        saveDeletionsWaiting();
    }
}

void ReminderStoreEvidence::forgetHeldList(const QString &localListID)
{
    // Only away holds are stored, so only removing one rewrites the stored holds.
    if (m_holds.take(localListID).kind == Hold::AwayWithAccount) {
        saveHolds();
    }
    if (m_deletionsWaiting.remove(localListID)) {
        saveDeletionsWaiting();
    }
}

void ReminderStoreEvidence::clear()
{
    forgetPartsGoneBack();
    // Each store is rewritten only when it had something to clear.
    if (!m_holds.isEmpty()) {
        m_holds.clear();
        saveHolds();
    }
    if (!m_deletionsWaiting.isEmpty()) {
        m_deletionsWaiting.clear();
        saveDeletionsWaiting();
    }
}

// ---- helpers

bool ReminderStoreEvidence::accountPresent(const QString &account) const
{
    try {
        // Compares the account with the id of each source the store lists.
        const auto sources = m_store.sources();
        return std::any_of(
            sources.begin(), sources.end(), [&account](const ReminderSource &source) { return source.id == account; });
    } catch (const ReminderStoreError &) {
        // Nothing says it is there: what lived in it is not known to be removed.
        return false;
    }
}

std::optional<ReminderStoreEvidence::Hold> ReminderStoreEvidence::holdFor(const QString &localListID) const
{
    // Away when the list's account is known and missing from the sources; otherwise Late while the
    // store's lists have not settled; otherwise no hold.
    if (const auto place = m_places.constFind(localListID);
        place != m_places.cend() && !place->account.isEmpty() && !accountPresent(place->account)) {
        return Hold::AwayWithAccount;
    }
    if (!m_store.listsSettled()) {
        return Hold::Late;
    }
    return std::nullopt;
}

void ReminderStoreEvidence::hold(const QString &localListID, Hold kind, const QSet<QString> &reminders)
{
    // Replaces any earlier hold of the same list. A Late hold stays in memory only.
    m_holds.insert(localListID, Held {kind, reminders});
    if (kind != Hold::AwayWithAccount) {
        return;
    }
    saveHolds();
    m_activityLog.appendActivityLog(ActivityText::categorySync, SyncText::activityListAwayWithAccount,
        {SyncText::activityListDetailPrefix + m_places.value(localListID).title, SyncText::activityListAwayDetailKept});
}

std::optional<QString> ReminderStoreEvidence::heldListJoinedBy(const QStringList &reminderIDs) const
{
    for (const auto &reminder : reminderIDs) {
        // Looks up the list each of the reminder's server ids was cached under when it was last
        // pulled.
        for (const auto &serverID : m_syncState.reminderMappingIndex().serverIDs(reminder)) {
            auto list = m_syncState.cachedLocalListOf(serverID);
            if (list && m_holds.contains(*list)) {
                return list;
            }
        }
    }
    return std::nullopt;
}

void ReminderStoreEvidence::release(const QString &heldListID, const QString &localListID)
{
    const auto kind = m_holds.take(heldListID).kind;
    // Under a new id, every server id of the held list is mapped to the new local list.
    if (heldListID != localListID) {
        m_log.appendLog(SyncText::logHeldListJoinedPrefix + localListID + SyncText::logHeldListJoinedHeld + heldListID);
        const auto servers = m_syncState.listMappingIndex().serverIDs(heldListID);
        for (const auto &serverID : servers) {
            m_syncState.setListMapping(serverID, localListID, true);
        }
    }
    if (kind != Hold::AwayWithAccount) {
        return;
    }
    saveHolds();
    // Prefers the list's current title in the store over the one stored with its place.
    QString title = m_places.value(heldListID).title;
    if (const auto list = m_store.list(localListID)) {
        title = list->title;
    }
    m_activityLog.appendActivityLog(ActivityText::categorySync, SyncText::activityListBackWithAccount,
        {SyncText::activityListDetailPrefix + title});
}

void ReminderStoreEvidence::saveHolds()
{
    QJsonObject away;
    for (auto it = m_holds.cbegin(); it != m_holds.cend(); ++it) {
        if (it->kind == Hold::AwayWithAccount) {
            // The reminder ids are sorted, so the stored JSON does not depend on set order.
            away.insert(it.key(), sortedArray(it->reminders));
        }
    }
    m_defaults.setJson(SyncText::keyReminderListsAwayWithAccount, away);
}

void ReminderStoreEvidence::saveDeletionsWaiting()
{
    QJsonObject object;
    for (auto it = m_deletionsWaiting.cbegin(); it != m_deletionsWaiting.cend(); ++it) {
        object.insert(it.key(), sortedArray(it.value()));
    }
    // Rewrites the whole stored object each time it is called.
    m_defaults.setJson(SyncText::keyReminderDeletionsWaiting, object);
}

void ReminderStoreEvidence::savePlaces()
{
    QJsonObject object;
    for (auto it = m_places.cbegin(); it != m_places.cend(); ++it) {
        object.insert(it.key(), QJsonObject {{placeAccount, it->account}, {placeTitle, it->title}});
    }
    // Rewrites every place, including mapped lists kept while they are missing.
    m_defaults.setJson(SyncText::keyReminderListPlaces, object);
}

} // namespace quorvin
