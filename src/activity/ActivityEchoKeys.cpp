/*
 * Keeps two short-lived maps from key text to the time it was recorded, one for changes that came
 * from a cloud pull and one for local edits, and answers whether a new change is the echo of one
 * of them. Keys are built from a change line's entity, id, action, normalised title and normalised
 * details, plus an id-free title key for a reminder's completion, restoration or recurring
 * advance. Every public method prunes the map it uses first, and each prune raises the change
 * counter. Pruning walks a map only once its oldest recorded time can have passed the lifetime.
 */
#include "activity/ActivityEchoKeys.h"

#include "activity/ActivityTexts.h"
#include "activity/Strings.h"
#include "matching/MatchText.h"

namespace quorvin {

namespace {

// The walk rebuilds oldest from the surviving keys, so afterwards it is exact, and it is invalid
// when every key was dropped. Example with a 60000 ms lifetime: keys at 0 s and 50 s checked at 70
// s lose the first key and set oldest to 50 s, so every check before 110 s returns at once.
void prune(QHash<QString, QDateTime> &keys, QDateTime &oldest, const QDateTime &now, qint64 lifetimeMs)
{
    // Nothing has expired while the oldest key has not: walking every key at every check made the
    // entry of a large pull quadratic.
    if (keys.isEmpty() || (oldest.isValid() && oldest.msecsTo(now) < lifetimeMs)) {
        return;
    }
    oldest = QDateTime();
    for (auto it = keys.begin(); it != keys.end();) {
        if (it.value().msecsTo(now) >= lifetimeMs) {
            it = keys.erase(it);
        } else {
            if (!oldest.isValid() || it.value() < oldest) {
                oldest = it.value();
            }
            ++it;
        }
    }
}

// Oldest only ever moves earlier. An invalid oldest means unknown, so the first key recorded after
// a full expiry sets it.
void noteKeyTime(QDateTime &oldest, const QDateTime &now)
{
    if (!oldest.isValid() || now < oldest) {
        oldest = now;
    }
}

// A missing key and a key at or past the window both count as not recorded. A key kept between the
// window and the lifetime, such as 90 to 120 s on the cloud side, is still stored but no longer
// matches.
bool recordedWithin(const QHash<QString, QDateTime> &keys, const QString &key, const QDateTime &now, qint64 windowMs)
{
    const auto found = keys.constFind(key);
    return found != keys.cend() && found.value().msecsTo(now) < windowMs;
}

} // namespace

QString ActivityEchoKeys::normalizedKeyText(const QString &text)
{
    // The matching rules normalise texts the same way; one implementation keeps them in step.
    return MatchText::normalized(text);
}

QString ActivityEchoKeys::reminderTitleKey(const QString &title, const QString &action)
{
    return ActivityText::echoTitleKeyPrefix + ActivityText::entityReminder + u'|'
        + normalizedKeyText(ActivityTexts::activityDisplayTitle(title)) + u'|' + action;
}

// Entity name, id and action are used as they are; only the title and details are normalised, so
// titles that differ only in case or surrounding spaces give the same key.
QString ActivityEchoKeys::activityOriginKey(const ActivityChangeLine &line)
{
    QStringList details;
    details.reserve(line.details.size());
    for (const auto &detail : line.details) {
        details.append(normalizedKeyText(detail));
    }
    return QStringList {line.entityName, line.entityID, line.action, normalizedKeyText(line.title), details.join(u'|')}
        .join(u'|');
}

QStringList ActivityEchoKeys::cloudActivityOriginKeys(const ActivityChangeLine &line)
{
    QStringList keys {activityOriginKey(line)};
    // Only these three reminder actions get the extra title key. Every other line is matched by
    // its origin key alone.
    if (line.entityName == ActivityText::entityReminder
        && (line.action == ActivityText::actionAdvanceRecurring || line.action == ActivityText::actionComplete
            || line.action == ActivityText::actionRestore)) {
        keys.append(reminderTitleKey(line.title, line.action));
    }
    return keys;
}

QList<QStringList> ActivityEchoKeys::cloudActivityOriginKeys(const QList<ActivityChangeLine> &lines)
{
    QList<QStringList> keys;
    keys.reserve(lines.size());
    for (const auto &line : lines) {
        keys.append(cloudActivityOriginKeys(line));
    }
    return keys;
}

void ActivityEchoKeys::rememberCloudActivity(const QList<QStringList> &lineKeys, const QDateTime &now)
{
    pruneCloudKeys(now);
    // Grown once: the entry of a first pull has a line for every reminder it brought.
    qsizetype count = 0;
    for (const auto &keys : lineKeys) {
        count += keys.size();
    }
    m_recentCloudActivityKeys.reserve(m_recentCloudActivityKeys.size() + count);
    for (const auto &keys : lineKeys) {
        for (const auto &key : keys) {
            // Inserting a key that already exists moves its time to now. Oldest may then be
            // earlier than every stored time, which costs only one extra walk that recomputes it.
            m_recentCloudActivityKeys.insert(key, now);
            noteKeyTime(m_oldestCloudKey, now);
        }
    }
}

void ActivityEchoKeys::rememberCloudCompletionTitles(const QStringList &titles, const QDateTime &now)
{
    pruneCloudKeys(now);
    // Sized once: a large pull of completed series names tens of thousands.
    m_recentCloudActivityKeys.reserve(m_recentCloudActivityKeys.size() + 2 * titles.size());
    for (const auto &title : titles) {
        m_recentCloudActivityKeys.insert(reminderTitleKey(title, ActivityText::actionAdvanceRecurring), now);
        m_recentCloudActivityKeys.insert(reminderTitleKey(title, ActivityText::actionComplete), now);
        noteKeyTime(m_oldestCloudKey, now);
    }
}

bool ActivityEchoKeys::isCloudEcho(const ActivityChangeLine &line, const QDateTime &now)
{
    pruneCloudKeys(now);
    const auto keys = cloudActivityOriginKeys(line);
    // One matching key is enough, so a title key from rememberCloudCompletionTitles marks a line
    // as an echo even when its id differs.
    return std::any_of(keys.cbegin(), keys.cend(),
        [&](const QString &key) { return recordedWithin(m_recentCloudActivityKeys, key, now, cloudEchoWindowMs); });
}

void ActivityEchoKeys::rememberLocalActivity(const QList<ActivityChangeLine> &lines, const QDateTime &now)
{
    pruneLocalKeys(now);
    for (const auto &line : lines) {
        m_recentLocalActivityKeys.insert(activityOriginKey(line), now);
        noteKeyTime(m_oldestLocalKey, now);
    }
}

bool ActivityEchoKeys::shouldSuppressCloudPullActivity(const QList<QStringList> &lineKeys, const QDateTime &now)
{
    // This returns false explicitly, because std::all_of would return true for an empty list.
    if (lineKeys.isEmpty()) {
        return false;
    }
    pruneLocalKeys(now);
    // The origin key comes first.
    return std::all_of(lineKeys.cbegin(), lineKeys.cend(), [&](const QStringList &keys) {
        // Local keys are only ever origin keys, so only the front key can match. A line with no
        // keys fails the check and stops suppression.
        return !keys.isEmpty() && recordedWithin(m_recentLocalActivityKeys, keys.front(), now, localEchoWindowMs);
    });
}

// Every call that changes the keys prunes first.
void ActivityEchoKeys::pruneCloudKeys(const QDateTime &now)
{
    // The counter rises on every call, even when nothing was pruned, so any call counts as a
    // possible change.
    ++m_changes;
    prune(m_recentCloudActivityKeys, m_oldestCloudKey, now, cloudKeyLifetimeMs);
}

void ActivityEchoKeys::pruneLocalKeys(const QDateTime &now)
{
    ++m_changes;
    prune(m_recentLocalActivityKeys, m_oldestLocalKey, now, localKeyLifetimeMs);
}

} // namespace quorvin
