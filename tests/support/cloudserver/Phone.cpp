/*
 * Plays a second device of the user by calling the sync model directly with the phone's actor, so
 * every write is stamped with the phone's device id and client kind and wakes the user's
 * long-polls like a real request. Each write builds a JSON body the way the phone client would,
 * timed with `client_last_modified` from the server clock plus the phone's skew. Edits read the
 * stored record through stored(), let a callback change it, cut it down to the phone's keys with
 * upsertBody() and send it back whole. When own source ids are on, m_ownSourceIds maps each server
 * id to a "phone-item-N" id, and one counter numbers ids both at creation and on lookup. Reads
 * return the model's live records, so they never lag behind the phone's own writes.
 */
#include "support/cloudserver/Phone.h"

#include "support/cloudserver/CloudHttpFailure.h"
#include "support/cloudserver/CloudServer.h"

#include <QJsonValue>

using namespace Qt::Literals::StringLiterals;

namespace quorvin::test {

namespace {
// The record keys the phone sends back in an upsert; `source_item_id` is not among them.
constexpr const char *kPhoneUpsertKeys[] = {
    "schema_version",
    "source",
    "source_external_id",
    "created_at",
    "title",
    "notes",
    "start_date",
    "has_start_time",
    "due_date",
    "has_due_time",
    "url",
    "list_id",
    "list_name",
    "repeat_type",
    "repeat_summary",
    "alarms",
    "recurrence_rule",
    "priority",
    "is_completed",
    "completion_date",
};
} // namespace

// The model is the server's one SyncModel extension, held by reference, so the phone must not
// outlive the server. The session is opened at construction so the phone is among the account's
// devices before its first write.
Phone::Phone(CloudServer &server, QString userId, QString deviceId)
    : m_model(syncModel(server))
    , m_actor {std::move(userId), std::move(deviceId), u"hqv"_s}
{
    server.createSession(m_actor.userId, m_actor.clientKind, m_actor.deviceId, u"Phone"_s, u"phone"_s);
}

// Converted to UTC first, so the same instant gives the same text whatever its zone, with
// milliseconds and a trailing "Z".
QString Phone::dateText(const QDateTime &instant)
{
    return instant.toUTC().toString(Qt::ISODateWithMs);
}

QDateTime Phone::now() const
{
    // Adds the skew to the server's clock: a skew of 1500 ms makes every time the phone writes 1.5
    // s later than the server's.
    return m_model.server().now().addMSecs(m_clockSkew.count());
}

QString Phone::nowText() const
{
    return dateText(now());
}

QString Phone::createList(const QString &name)
{
    // Only the name and the phone's time go out; the model assigns the id, which comes back in the
    // answer.
    const QJsonObject answer
        = m_model.createList(m_actor, QJsonObject {{"list_name"_L1, name}, {"client_last_modified"_L1, nowText()}});
    return answer.value("list_id"_L1).toString();
}

void Phone::renameList(const QString &listId, const QString &name)
{
    // Starting from the stored list sends its other fields (icon, colour, sort order) back
    // unchanged, since the model rebuilds the whole list from the body.
    const std::optional<QJsonObject> list = m_model.list(m_actor.userId, listId);
    // An unknown list still sends its id, so the model answers with its own 404 failure.
    QJsonObject body = list.value_or(QJsonObject {{"list_id"_L1, listId}});
    // Dropped because the model derives `last_modified` from `client_last_modified`.
    body.remove("last_modified"_L1);
    body.insert("list_name"_L1, name);
    body.insert("client_last_modified"_L1, nowText());
    m_model.updateList(m_actor, body);
}

void Phone::deleteList(const QString &listId)
{
    m_model.deleteList(m_actor, QJsonObject {{"list_id"_L1, listId}, {"client_last_modified"_L1, nowText()}});
}

QString Phone::createReminder(const Reminder &reminder)
{
    QJsonObject body {{"title"_L1, reminder.title}, {"schema_version"_L1, 2}};
    if (reminder.notes) {
        body.insert("notes"_L1, *reminder.notes);
    }
    if (reminder.due) {
        body.insert("due_date"_L1, dateText(*reminder.due));
    }
    // hasDueTime defaults to true, but a reminder without a due date always sends false here.
    body.insert("has_due_time"_L1, reminder.due.has_value() && reminder.hasDueTime);
    if (reminder.listId) {
        body.insert("list_id"_L1, *reminder.listId);
        // The name is looked up so the record carries it as the phone would; an unknown list id
        // goes out without a name.
        if (const auto list = m_model.list(m_actor.userId, *reminder.listId)) {
            body.insert("list_name"_L1, list->value("list_name"_L1));
        }
    }
    if (reminder.repeatType) {
        body.insert("repeat_type"_L1, *reminder.repeatType);
        // With no summary given the repeat type doubles as the summary, e.g. "daily" for both.
        body.insert("repeat_summary"_L1, reminder.repeatSummary.value_or(*reminder.repeatType));
    }
    if (reminder.priority) {
        body.insert("priority"_L1, *reminder.priority);
    }
    body.insert("is_completed"_L1, reminder.completed);
    if (reminder.completed) {
        // A completed reminder always carries a completion date, the phone's now unless one was
        // given.
        body.insert("completion_date"_L1, dateText(reminder.completionDate.value_or(now())));
    }
    body.insert("client_last_modified"_L1, nowText());
    // The counter advances only when own ids are on; the id is stored under the server id once the
    // upsert returns, so later edits send the same one.
    const QString ownId = m_sendsOwnSourceIds ? u"phone-item-%1"_s.arg(++m_ownIdCounter) : QString();
    if (!ownId.isEmpty()) {
        body.insert("source_item_id"_L1, ownId);
    }
    const QString id = m_model.upsertReminder(m_actor, body).value("local_id"_L1).toString();
    if (!ownId.isEmpty()) {
        m_ownSourceIds.emplace(id, ownId);
    }
    return id;
}

QString Phone::ownSourceId(const QString &serverId)
{
    // Reminders created before own ids were turned on, or by another device, get their id here on
    // first use; the shared counter keeps it distinct from every id made at creation.
    auto found = m_ownSourceIds.find(serverId);
    if (found == m_ownSourceIds.end()) {
        found = m_ownSourceIds.emplace(serverId, u"phone-item-%1"_s.arg(++m_ownIdCounter)).first;
    }
    return found->second;
}

QJsonObject Phone::stored(const QString &id) const
{
    const std::optional<QJsonObject> record = m_model.item(m_actor.userId, id);
    if (!record) {
        // Thrown as the same 404 failure the service's endpoints use.
        throw CloudHttpFailure(404, u"the phone has no reminder "_s + id);
    }
    return *record;
}

// Keeps only the phone's keys, so server-made fields (`fingerprint`, `content_hash`,
// `last_modified`, `source_item_id`, device stamps) never go back. Null values are skipped too, so
// the explicit nulls a record may carry when the model writes them out are sent as absent keys.
QJsonObject Phone::upsertBody(const QJsonObject &record) const
{
    QJsonObject body;
    for (const char *key : kPhoneUpsertKeys) {
        const QJsonValue value = record.value(QLatin1StringView(key));
        if (!value.isUndefined() && !value.isNull()) {
            body.insert(QLatin1StringView(key), value);
        }
    }
    body.insert("client_last_modified"_L1, nowText());
    return body;
}

void Phone::editReminder(const QString &id, const std::function<void(QJsonObject &)> &change)
{
    // Throws 404 before `change` runs when the reminder is gone.
    QJsonObject record = stored(id);
    // `change` sees the rendered record with server fields, but only what upsertBody() keeps
    // reaches the model.
    change(record);
    QJsonObject body = upsertBody(record);
    body.insert("local_id"_L1, id);
    // Added after the filtering, because upsertBody() drops `source_item_id`.
    if (m_sendsOwnSourceIds) {
        body.insert("source_item_id"_L1, ownSourceId(id));
    }
    m_model.upsertReminder(m_actor, body);
}

void Phone::setTitle(const QString &id, const QString &title)
{
    editReminder(id, [&](QJsonObject &record) { record.insert("title"_L1, title); });
}

void Phone::setNotes(const QString &id, const std::optional<QString> &notes)
{
    editReminder(id, [&](QJsonObject &record) {
        if (notes) {
            record.insert("notes"_L1, *notes);
        } else {
            record.remove("notes"_L1);
        }
    });
}

void Phone::setDue(const QString &id, const std::optional<QDateTime> &due)
{
    editReminder(id, [&](QJsonObject &record) {
        if (due) {
            record.insert("due_date"_L1, dateText(*due));
            // A due date set here always has a time of day; clearing it also clears that flag.
            record.insert("has_due_time"_L1, true);
        } else {
            record.remove("due_date"_L1);
            record.insert("has_due_time"_L1, false);
        }
    });
}

void Phone::moveToList(const QString &id, const QString &listId)
{
    // Read before the edit; when the list is gone the record keeps its old `list_name` with the
    // new id.
    const std::optional<QJsonObject> list = m_model.list(m_actor.userId, listId);
    editReminder(id, [&](QJsonObject &record) {
        record.insert("list_id"_L1, listId);
        if (list) {
            record.insert("list_name"_L1, list->value("list_name"_L1));
        }
    });
}

void Phone::deleteReminder(const QString &id)
{
    m_model.deleteReminder(m_actor, QJsonObject {{"local_id"_L1, id}, {"client_last_modified"_L1, nowText()}});
}

void Phone::setCompleted(const QString &id, bool completed)
{
    // Goes through the completion endpoint instead of an upsert; reopening sends no completion
    // date, so the model removes the stored one.
    QJsonObject body {{"local_id"_L1, id}, {"is_completed"_L1, completed}, {"client_last_modified"_L1, nowText()}};
    if (completed) {
        body.insert("completion_date"_L1, nowText());
    }
    m_model.completeReminder(m_actor, body);
}

void Phone::completeRecurringAsCommand(const QString &id)
{
    // Recurrence fields pass through upsertBody(), so the completed record still repeats.
    editReminder(id, [&](QJsonObject &record) {
        record.insert("is_completed"_L1, true);
        record.insert("completion_date"_L1, nowText());
    });
}

QString Phone::completeRecurringAsPair(const QString &id, const QDateTime &nextDue)
{
    const QJsonObject series = stored(id);
    // The copy is taken from the series' stored fields before anything changes.
    QJsonObject copy = upsertBody(series);
    for (const char *key : {"repeat_type", "repeat_summary", "recurrence_rule"}) {
        copy.remove(QLatin1StringView(key));
    }
    copy.insert("is_completed"_L1, true);
    copy.insert("completion_date"_L1, nowText());
    // With no `created_at` and no `local_id`, the model gives the copy a fresh id and stamps its
    // creation time.
    copy.remove("created_at"_L1);
    const QString ownId = m_sendsOwnSourceIds ? u"phone-item-%1"_s.arg(++m_ownIdCounter) : QString();
    if (!ownId.isEmpty()) {
        copy.insert("source_item_id"_L1, ownId);
    }
    const QString copyId = m_model.upsertReminder(m_actor, copy).value("local_id"_L1).toString();
    if (!ownId.isEmpty()) {
        m_ownSourceIds.emplace(copyId, ownId);
    }
    // The series edit comes after the copy, so the model records two writes: the copy first, then
    // the series with only its due date moved.
    editReminder(id, [&](QJsonObject &record) { record.insert("due_date"_L1, dateText(nextDue)); });
    return copyId;
}

QList<QJsonObject> Phone::reminders() const
{
    return m_model.liveItems(m_actor.userId);
}

std::optional<QJsonObject> Phone::reminder(const QString &id) const
{
    return m_model.item(m_actor.userId, id);
}

QString Phone::findByTitle(const QString &title) const
{
    QString found;
    // Returns empty at the second match, so a title held by two live reminders finds neither.
    for (const QJsonObject &item : reminders()) {
        if (item.value("title"_L1).toString() == title) {
            if (!found.isEmpty()) {
                return {};
            }
            found = item.value("local_id"_L1).toString();
        }
    }
    return found;
}

QString Phone::findListByName(const QString &name) const
{
    // Lists are in write order, so the first one written under a duplicate name wins.
    for (const QJsonObject &list : lists()) {
        if (list.value("list_name"_L1).toString() == name) {
            return list.value("list_id"_L1).toString();
        }
    }
    return {};
}

QList<QJsonObject> Phone::lists() const
{
    return m_model.liveLists(m_actor.userId);
}

} // namespace quorvin::test
