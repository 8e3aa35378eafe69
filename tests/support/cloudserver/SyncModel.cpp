/*
 * Keeps an in-memory sync service per user: reminders and lists as records with a per-user
 * sequence number, tombstones for deletions and a generation that a reset advances. Every public
 * method takes the server's lock. Each write validates its body, builds the stored record, seals
 * reminders with a fingerprint and content hash, takes the next sequence number and notifies the
 * server so that held long-polls wake. pull() writes out either everything or only what came after
 * a cursor, and wait() answers at once or hands back a deferred answer that the HTTP side polls on
 * each change. The setters switch between variants of the service's behaviour for tests.
 */
#include "support/cloudserver/SyncModel.h"

#include "support/cloudserver/CloudHttpFailure.h"
#include "support/cloudserver/CloudServer.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <charconv>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace quorvin::test {

namespace {

// The JSON types a field can be required to have in checkFields().
enum class Kind { Text, Bool, Int, Double, Array, Object, TextArray, IntArray };

// One key and the type its value must have when present.
struct FieldRule {
    const char *key;
    Kind kind;
};

// The upsert body's keys; anything else is ignored, as the real service ignores unknown keys.
constexpr FieldRule kUpsertFields[] = {
    {"schema_version", Kind::Int},
    {"source", Kind::Text},
    {"source_item_id", Kind::Text},
    {"source_external_id", Kind::Text},
    {"created_at", Kind::Text},
    {"updated_at", Kind::Text},
    {"local_id", Kind::Text},
    {"title", Kind::Text},
    {"notes", Kind::Text},
    {"start_date", Kind::Text},
    {"has_start_time", Kind::Bool},
    {"due_date", Kind::Text},
    {"has_due_time", Kind::Bool},
    {"time_zone", Kind::Text},
    {"is_floating_time", Kind::Bool},
    {"url", Kind::Text},
    {"location_text", Kind::Text},
    {"list_id", Kind::Text},
    {"list_name", Kind::Text},
    {"repeat_type", Kind::Text},
    {"repeat_summary", Kind::Text},
    {"alarms", Kind::Array},
    {"recurrence_rule", Kind::Object},
    {"raw_apple_payload_json", Kind::Object},
    {"unsupported_fields_json", Kind::Object},
    {"priority", Kind::Int},
    {"is_completed", Kind::Bool},
    {"completion_date", Kind::Text},
    {"client_last_modified", Kind::Text},
};

// Upsert keys stored under the same key in the reminder record.
constexpr const char *kCopiedKeys[] = {
    "schema_version",
    "source",
    "source_item_id",
    "source_external_id",
    "created_at",
    "title",
    "notes",
    "start_date",
    "has_start_time",
    "due_date",
    "has_due_time",
    "time_zone",
    "is_floating_time",
    "url",
    "location_text",
    "list_id",
    "list_name",
    "repeat_type",
    "repeat_summary",
    "alarms",
    "recurrence_rule",
    "raw_apple_payload_json",
    "unsupported_fields_json",
    "priority",
    "is_completed",
    "completion_date",
};

// Optional reminder fields written as explicit nulls when absent (the client must read a null as
// absent).
constexpr const char *kNullableOutputKeys[] = {
    "source_item_id",
    "notes",
    "start_date",
    "due_date",
    "url",
    "list_id",
    "list_name",
    "repeat_type",
    "repeat_summary",
    "recurrence_rule",
    "priority",
    "completion_date",
};

// Checked for each element of `alarms`.
constexpr FieldRule kAlarmFields[] = {
    {"alarm_id", Kind::Text},
    {"kind", Kind::Text},
    {"absolute_date", Kind::Text},
    {"relative_offset_seconds", Kind::Double},
    {"proximity", Kind::Text},
    {"location", Kind::Object},
    {"source_alarm_id", Kind::Text},
};

// Checked inside `recurrence_rule` when it is an object.
constexpr FieldRule kRuleFields[] = {
    {"frequency", Kind::Text},
    {"interval", Kind::Int},
    {"week_days", Kind::TextArray},
    {"month_days", Kind::IntArray},
    {"months", Kind::IntArray},
    {"set_positions", Kind::IntArray},
    {"end_date", Kind::Text},
    {"occurrence_count", Kind::Int},
    {"source_rule_json", Kind::Object},
};

// JSON numbers are doubles, so 3 and 3.0 count as integers while 3.5, infinity and NaN do not.
bool isInteger(const QJsonValue &value)
{
    if (!value.isDouble()) {
        return false;
    }
    const double number = value.toDouble();
    return std::isfinite(number) && std::floor(number) == number;
}

// Double accepts any number, integers included; an empty array passes both array kinds.
bool hasKind(const QJsonValue &value, Kind kind)
{
    switch (kind) {
    case Kind::Text:
        return value.isString();
    case Kind::Bool:
        return value.isBool();
    case Kind::Int:
        return isInteger(value);
    case Kind::Double:
        return value.isDouble();
    case Kind::Array:
        return value.isArray();
    case Kind::Object:
        return value.isObject();
    case Kind::TextArray:
        return value.isArray()
            && std::ranges::all_of(value.toArray(), [](const QJsonValue &v) { return v.isString(); });
    case Kind::IntArray:
        return value.isArray() && std::ranges::all_of(value.toArray(), isInteger);
    }
    return false;
}

// Thrown failures become the HTTP status of the answer: 400 here, 404 below.
[[noreturn]] void badRequest(const QString &message)
{
    throw CloudHttpFailure(400, message);
}

[[noreturn]] void notFound(const QString &message)
{
    throw CloudHttpFailure(404, message);
}

// Absent and null keys pass; only a present key of the wrong type fails, named with its path, e.g.
// "alarms[2].kind has the wrong type".
template <std::size_t N> void checkFields(const QJsonObject &object, const FieldRule (&rules)[N], const QString &path)
{
    for (const FieldRule &rule : rules) {
        const QJsonValue value = object.value(QLatin1StringView(rule.key));
        if (value.isUndefined() || value.isNull()) {
            continue;
        }
        if (!hasKind(value, rule.kind)) {
            badRequest(u"%1%2 has the wrong type"_s.arg(path, QLatin1StringView(rule.key)));
        }
    }
}

// Any string passes, the empty one too; absent, null or non-string values fail with 400.
QString requiredText(const QJsonObject &body, const QString &key)
{
    const QJsonValue value = body.value(key);
    if (!value.isString()) {
        badRequest(key + u" is required"_s);
    }
    return value.toString();
}

// Null is treated as absent; a present non-string fails with 400.
std::optional<QString> optionalText(const QJsonObject &body, const QString &key)
{
    const QJsonValue value = body.value(key);
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    if (!value.isString()) {
        badRequest(key + u" has the wrong type"_s);
    }
    return value.toString();
}

// Keys outside kUpsertFields are never checked, so they pass silently.
void validateUpsert(const QJsonObject &body)
{
    checkFields(body, kUpsertFields, {});
    // checkFields() lets a null title through, so its presence is checked on its own.
    if (!body.value("title"_L1).isString()) {
        badRequest(u"title is required"_s);
    }
    // A non-array `alarms` has already failed above; a missing one reads as an empty array here.
    const QJsonArray alarms = body.value("alarms"_L1).toArray();
    for (qsizetype i = 0; i < alarms.size(); ++i) {
        if (!alarms[i].isObject()) {
            badRequest(u"alarms[%1] is not an object"_s.arg(i));
        }
        const QJsonObject alarm = alarms[i].toObject();
        checkFields(alarm, kAlarmFields, u"alarms[%1]."_s.arg(i));
        if (!alarm.value("kind"_L1).isString()) {
            badRequest(u"alarms[%1].kind is required"_s.arg(i));
        }
    }
    if (body.value("recurrence_rule"_L1).isObject()) {
        checkFields(body.value("recurrence_rule"_L1).toObject(), kRuleFields, u"recurrence_rule."_s);
    }
}

// Missing and non-string values both give empty text, so an absent field and "" hash the same.
QString textPart(const QJsonObject &o, const char *key)
{
    const QJsonValue value = o.value(QLatin1StringView(key));
    return value.isString() ? value.toString() : QString();
}

// 7.0 gives "7"; a missing or fractional value gives empty text.
QString intPart(const QJsonObject &o, const char *key)
{
    const QJsonValue value = o.value(QLatin1StringView(key));
    return isInteger(value) ? QString::number(static_cast<qint64>(value.toDouble())) : QString();
}

// A missing flag counts as false, "0".
QString flagPart(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1StringView(key)).toBool(false) ? u"1"_s : u"0"_s;
}

// to_chars gives the shortest text that reads back to the same double; a whole number gets ".0"
// added, so 300 gives "300.0" while -1.5 and exponent forms stay as they are.
QString doublePart(const QJsonValue &value)
{
    if (!value.isDouble()) {
        return {};
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.toDouble());
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u"inf"_s) && !text.contains(u"nan"_s)) {
        text += u".0"_s;
    }
    return text;
}

// Strings are kept as they are and numbers are truncated to integers: [1, 15] with "," gives
// "1,15".
QString joinedArray(const QJsonValue &value, const QString &separator)
{
    QStringList parts;
    for (const QJsonValue &element : value.toArray()) {
        parts << (element.isString() ? element.toString() : QString::number(static_cast<qint64>(element.toDouble())));
    }
    return parts.join(separator);
}

// Lowercase hex of the SHA-256 of the text's UTF-8 bytes.
QString sha256Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The same 28-field digest a client computes, so the service's hashes look like a real one's.
QString contentHash(const QJsonObject &item)
{
    // Each alarm becomes six fields joined by "/", and the alarms are joined by ";" further down.
    QStringList alarmTexts;
    for (const QJsonValue &value : item.value("alarms"_L1).toArray()) {
        const QJsonObject alarm = value.toObject();
        alarmTexts << QStringList {textPart(alarm, "alarm_id"), textPart(alarm, "kind"),
            textPart(alarm, "absolute_date"), doublePart(alarm.value("relative_offset_seconds"_L1)),
            textPart(alarm, "proximity"), textPart(alarm, "source_alarm_id")}
                          .join(u'/');
    }
    // Stays empty when the reminder has no rule object.
    QString ruleText;
    if (item.value("recurrence_rule"_L1).isObject()) {
        const QJsonObject rule = item.value("recurrence_rule"_L1).toObject();
        ruleText = QStringList {textPart(rule, "frequency"), intPart(rule, "interval"),
            joinedArray(rule.value("week_days"_L1), u","_s), joinedArray(rule.value("month_days"_L1), u","_s),
            joinedArray(rule.value("months"_L1), u","_s), joinedArray(rule.value("set_positions"_L1), u","_s),
            textPart(rule, "end_date"), intPart(rule, "occurrence_count")}
                       .join(u'/');
    }
    // The order and count of these parts decide every hash; the record's `fingerprint` is one of
    // them, so it must be set before this runs. Keys the upsert never stores add empty parts.
    const QStringList parts {
        textPart(item, "local_id"),
        intPart(item, "schema_version"),
        textPart(item, "source"),
        textPart(item, "source_item_id"),
        textPart(item, "source_external_id"),
        textPart(item, "created_at"),
        textPart(item, "external_id"),
        textPart(item, "list_id"),
        textPart(item, "list_name"),
        textPart(item, "title"),
        textPart(item, "notes"),
        textPart(item, "fingerprint"),
        textPart(item, "start_date"),
        flagPart(item, "has_start_time"),
        textPart(item, "due_date"),
        flagPart(item, "has_due_time"),
        textPart(item, "time_zone"),
        flagPart(item, "is_floating_time"),
        textPart(item, "url"),
        textPart(item, "location_text"),
        textPart(item, "repeat_type"),
        textPart(item, "repeat_summary"),
        alarmTexts.join(u';'),
        ruleText,
        intPart(item, "priority"),
        joinedArray(item.value("tags"_L1), u","_s),
        flagPart(item, "is_completed"),
        textPart(item, "completion_date"),
    };
    return sha256Hex(parts.join(u'|'));
}

QString fingerprint(const QJsonObject &item)
{
    // simplified() trims the text and collapses inner whitespace, so "Buy  milk " and "Buy milk"
    // give the same fingerprint.
    const QStringList parts {textPart(item, "list_name"), textPart(item, "title").simplified(),
        textPart(item, "notes").simplified(), textPart(item, "due_date"), textPart(item, "completion_date"),
        intPart(item, "priority"), flagPart(item, "is_completed")};
    return sha256Hex(parts.join(u'|'));
}

void seal(QJsonObject &item)
{
    // Comes first because contentHash() includes the fingerprint.
    item.insert("fingerprint"_L1, fingerprint(item));
    item.insert("content_hash"_L1, contentHash(item));
}

SyncCounts countItems(const auto &items)
{
    SyncCounts counts;
    for (const auto &[id, record] : items) {
        // Every record counts; only an explicit true `is_completed` counts as completed, and the
        // rest are incomplete.
        ++counts.total;
        if (record.body.value("is_completed"_L1).toBool(false)) {
            ++counts.completed;
        }
    }
    counts.incomplete = counts.total - counts.completed;
    return counts;
}

QJsonObject countsJson(const SyncCounts &counts)
{
    return QJsonObject {{"total_count"_L1, counts.total}, {"completed_count"_L1, counts.completed},
        {"incomplete_count"_L1, counts.incomplete}};
}

// The maps are ordered by id, so this sorts by sequence to give write order. The pointers point
// into `records` and stay valid only while it is not changed, which the held lock secures.
template <typename Map> QList<std::pair<QString, const typename Map::mapped_type *>> bySequence(const Map &records)
{
    QList<std::pair<QString, const typename Map::mapped_type *>> ordered;
    for (const auto &[id, record] : records) {
        ordered.append({id, &record});
    }
    std::ranges::sort(ordered, [](const auto &a, const auto &b) { return a.second->seq < b.second->seq; });
    return ordered;
}

// Only ids deleted after the given sequence number, sorted by that number and then by id.
QStringList tombstonesAfter(const std::map<QString, qint64> &tombstones, qint64 after)
{
    QList<std::pair<qint64, QString>> ordered;
    for (const auto &[id, seq] : tombstones) {
        if (seq > after) {
            ordered.append({seq, id});
        }
    }
    std::ranges::sort(ordered);
    QStringList ids;
    for (const auto &entry : ordered) {
        ids << entry.second;
    }
    return ids;
}

} // namespace

void SyncModel::attach(CloudServer &server)
{
    m_server = &server;
}

// Each server holds one SyncModel extension, and this returns it.
SyncModel &syncModel(CloudServer &server)
{
    return server.extension<SyncModel>();
}

QString SyncModel::nowText() const
{
    return m_server->nowText();
}

// The override replaces the state reportCounts() would compute; nullopt goes back to comparing
// counts.
void SyncModel::setCountVerificationStateOverride(std::optional<QString> state)
{
    auto guard = m_server->lock();
    m_countStateOverride = std::move(state);
}

void SyncModel::setTombstonesInFullSnapshots(bool on)
{
    auto guard = m_server->lock();
    m_tombstonesInFullSnapshots = on;
}

void SyncModel::setKeepSourceItemIdWhenOmitted(bool on)
{
    auto guard = m_server->lock();
    m_keepSourceItemIdWhenOmitted = on;
}

void SyncModel::setUpsertOfDeleted(UpsertOfDeleted mode)
{
    auto guard = m_server->lock();
    m_upsertOfDeleted = mode;
}

void SyncModel::setEmitNullsForAbsentFields(bool on)
{
    auto guard = m_server->lock();
    m_emitNulls = on;
}

void SyncModel::setNamesRemindersByTheirLists(bool on)
{
    auto guard = m_server->lock();
    m_namesRemindersByTheirLists = on;
}

// Creates an empty entry on first use, which is why the read-only methods use findUser() instead.
SyncModel::UserData &SyncModel::user(const QString &userId)
{
    return m_users[userId];
}

const SyncModel::UserData *SyncModel::findUser(const QString &userId) const
{
    const auto it = m_users.find(userId);
    return it == m_users.end() ? nullptr : &it->second;
}

qint64 SyncModel::bump(UserData &data)
{
    // Sequence numbers are per user and only grow; each write takes the next one.
    return ++data.seq;
}

void SyncModel::notify()
{
    m_server->notifyChanged();
}

QString SyncModel::newId(const QString &prefix)
{
    return m_server->nextId(prefix);
}

QString SyncModel::cursorText(const UserData &data) const
{
    // Generation 1 at sequence 7 gives "g1-7".
    return u"g%1-%2"_s.arg(data.generation).arg(data.seq);
}

// Any cursor not made for this generation, or beyond the latest write, gives nullopt, which pull()
// answers with a full snapshot. With generation 3 at sequence 7, "g3-5" gives 5, while "g2-5",
// "g3-9", "" and "x" give nullopt.
std::optional<qint64> SyncModel::cursorSequence(const UserData &data, const QString &cursor) const
{
    if (!cursor.startsWith(u'g')) {
        return std::nullopt;
    }
    const qsizetype dash = cursor.indexOf(u'-');
    if (dash < 0) {
        return std::nullopt;
    }
    bool generationOk = false;
    bool sequenceOk = false;
    const qint64 generation = cursor.mid(1, dash - 1).toLongLong(&generationOk);
    const qint64 sequence = cursor.mid(dash + 1).toLongLong(&sequenceOk);
    if (!generationOk || !sequenceOk || generation != data.generation || sequence < 0 || sequence > data.seq) {
        return std::nullopt;
    }
    return sequence;
}

std::optional<QJsonValue> SyncModel::renamedList(const UserData &data, const Record &record) const
{
    // Only with the option on, for a reminder whose list still exists under a different name than
    // the one stored with it.
    if (!m_namesRemindersByTheirLists) {
        return std::nullopt;
    }
    const auto listIt = data.lists.find(record.body.value("list_id"_L1).toString());
    if (listIt == data.lists.end()) {
        return std::nullopt;
    }
    const QJsonValue name = listIt->second.body.value("list_name"_L1);
    return record.body.value("list_name"_L1) != name ? std::optional(name) : std::nullopt;
}

QJsonObject SyncModel::renderItem(const UserData &data, const Record &record) const
{
    QJsonObject item = record.body;
    // The list's current name wins over the one stored with the reminder, as a joined read would.
    // A record is sealed when it is written: it is hashed again only when that name has changed
    // since, or every snapshot of a large account would hash every item.
    if (const auto name = renamedList(data, record)) {
        item.insert("list_name"_L1, *name);
        seal(item);
    }
    // The nulls are added after sealing, so they never enter the hashes.
    if (m_emitNulls) {
        addNulls(item);
    }
    return item;
}

void SyncModel::addNulls(QJsonObject &item)
{
    // Only missing keys get a null; present values stay as they are.
    for (const char *key : kNullableOutputKeys) {
        if (!item.contains(QLatin1StringView(key))) {
            item.insert(QLatin1StringView(key), QJsonValue::Null);
        }
    }
}

// The stored text is built with the nulls in place, ready to be sent as is when nulls are switched
// on.
SyncModel::Record SyncModel::writtenItem(QJsonObject body, qint64 seq)
{
    QJsonObject shown = body;
    addNulls(shown);
    QByteArray text = QJsonDocument(shown).toJson(QJsonDocument::Compact);
    return Record {std::move(body), seq, std::move(text)};
}

QByteArray SyncModel::renderItemText(const UserData &data, const Record &record) const
{
    // The stored text is reused only while nulls are on, since it was built with them, and while
    // the list name has not changed; records with no text are rendered again.
    if (m_emitNulls && !record.text.isEmpty() && !renamedList(data, record)) {
        return record.text;
    }
    return QJsonDocument(renderItem(data, record)).toJson(QJsonDocument::Compact);
}

QJsonObject SyncModel::renderList(const Record &record) const
{
    return record.body;
}

QByteArray SyncModel::pull(const QString &userId, const QString &cursor)
{
    // An invalid or empty cursor makes a full snapshot, which sends every live record from
    // sequence 0.
    auto guard = m_server->lock();
    UserData &data = user(userId);
    const std::optional<qint64> after = cursorSequence(data, cursor);
    const bool full = !after.has_value();
    const qint64 since = after.value_or(0);

    // The items are assembled as bytes so the stored texts are spliced in without being parsed
    // again.
    QByteArray items = "{\"items\":[";
    bool first = true;
    for (const auto &[id, record] : bySequence(data.items)) {
        if (full || record->seq > since) {
            if (!first) {
                items += ',';
            }
            first = false;
            items += renderItemText(data, *record);
        }
    }
    items += "],";
    QJsonArray lists;
    for (const auto &[id, record] : bySequence(data.lists)) {
        if (full || record->seq > since) {
            lists.append(renderList(*record));
        }
    }
    QStringList deletedIds;
    QStringList deletedListIds;
    // A full snapshot sends tombstones only when that option is on, and then all of them, since
    // `since` is 0.
    if (!full || m_tombstonesInFullSnapshots) {
        deletedIds = tombstonesAfter(data.itemTombstones, since);
        deletedListIds = tombstonesAfter(data.listTombstones, since);
    }
    const QJsonObject rest {
        {"deleted_ids"_L1, QJsonArray::fromStringList(deletedIds)},
        {"deleted_list_ids"_L1, QJsonArray::fromStringList(deletedListIds)},
        {"lists"_L1, lists},
        {"next_cursor"_L1, cursorText(data)},
        {"generated_at"_L1, nowText()},
        {"rebuild_generation"_L1, data.generation},
        {"full_snapshot"_L1, full},
    };
    // The items' texts, then the other members (the object's text less its opening brace).
    return items + QJsonDocument(rest).toJson(QJsonDocument::Compact).mid(1);
}

bool SyncModel::hasNews(const UserData &data, std::optional<qint64> after, const QString &observedCountRequestId)
{
    // News is a write after the cursor, an invalid cursor, a count request the client has not yet
    // confirmed seeing, or any pending diagnostic request.
    if (!after || *after < data.seq) {
        return true;
    }
    if (data.countRequest && data.countRequest->requestId != observedCountRequestId) {
        return true;
    }
    return !data.diagnosticRequestId.isEmpty();
}

bool SyncModel::waitHasNews(const QString &userId, const QString &cursor, const QString &observedCountRequestId) const
{
    // Uses findUser() so that polling never creates a user; an unknown user is judged against a
    // default-constructed UserData.
    auto guard = m_server->lock();
    const UserData *data = findUser(userId);
    const UserData empty;
    const UserData &current = data ? *data : empty;
    return hasNews(current, cursorSequence(current, cursor), observedCountRequestId);
}

QJsonObject SyncModel::waitAnswer(const QString &userId, const QString &cursor, const QString &observedCountRequestId)
{
    auto guard = m_server->lock();
    UserData &data = user(userId);
    const std::optional<qint64> after = cursorSequence(data, cursor);
    // `changed` follows the same test as hasNews(); the cursor always goes out, so the client can
    // move to it.
    QJsonObject answer {
        {"changed"_L1, !after || *after < data.seq},
        {"current_cursor"_L1, cursorText(data)},
        {"generated_at"_L1, nowText()},
    };
    // The count request repeats in every answer until the client sends its id back as observed.
    if (data.countRequest && data.countRequest->requestId != observedCountRequestId) {
        answer.insert("count_verification_request"_L1,
            QJsonObject {{"request_id"_L1, data.countRequest->requestId},
                {"server_cursor"_L1, data.countRequest->serverCursor},
                {"requested_at"_L1, data.countRequest->requestedAt}});
    }
    if (!data.diagnosticRequestId.isEmpty()) {
        answer.insert("diagnostic_request_id"_L1, data.diagnosticRequestId);
        // The diagnostic request goes out once: clearing it means the next wait no longer finds
        // it.
        data.diagnosticRequestId.clear();
    }
    return answer;
}

CloudResponse SyncModel::wait(const QString &userId, const QString &cursor, std::optional<qint64> timeoutMs,
    const QString &observedCountRequestId)
{
    auto guard = m_server->lock();
    // Holds 25 s when no timeout is given, clamped to 0–30 s: 60000 holds 30 s, and -5 or 0
    // answers at once.
    const qint64 holdMs = std::clamp<qint64>(timeoutMs.value_or(25000), 0, 30000);
    if (holdMs == 0 || waitHasNews(userId, cursor, observedCountRequestId)) {
        return CloudResponse::json(waitAnswer(userId, cursor, observedCountRequestId));
    }
    // The poll returns nothing while there is no news and not yet a time-out, so the request stays
    // held; on a time-out it answers with `changed` false unless something arrived. The lambda
    // keeps copies of the strings and a pointer to this model.
    return CloudResponse::later(std::chrono::milliseconds(holdMs),
        [this, userId, cursor, observedCountRequestId](bool timedOut) -> std::optional<CloudResponse> {
            if (!timedOut && !waitHasNews(userId, cursor, observedCountRequestId)) {
                return std::nullopt;
            }
            return CloudResponse::json(waitAnswer(userId, cursor, observedCountRequestId));
        });
}

QJsonObject SyncModel::upsertReminder(const SyncActor &actor, const QJsonObject &body)
{
    auto guard = m_server->lock();
    validateUpsert(body);
    UserData &data = user(actor.userId);
    const std::optional<QString> requested = optionalText(body, u"local_id"_s);

    QString id;
    const Record *existing = nullptr;
    // An id that names a live record updates it. A tombstoned id under Revive brings the record
    // back under the same id and drops its tombstone. Any other id, the empty one included, gets a
    // fresh id.
    if (requested && !requested->isEmpty()) {
        const auto it = data.items.find(*requested);
        if (it != data.items.end()) {
            id = *requested;
            existing = &it->second;
        } else if (m_upsertOfDeleted == UpsertOfDeleted::Revive && data.itemTombstones.erase(*requested) > 0) {
            // An edit that crosses a delete brings the record back under its id: the edit wins.
            id = *requested;
        }
    }
    if (id.isEmpty()) {
        id = newId(u"rem"_s);
    }

    QJsonObject record;
    // Only listed keys with non-null values are stored, so leaving a field out of an upsert clears
    // it.
    for (const char *key : kCopiedKeys) {
        const QJsonValue value = body.value(QLatin1StringView(key));
        if (!value.isUndefined() && !value.isNull()) {
            record.insert(QLatin1StringView(key), value);
        }
    }
    if (existing != nullptr) {
        const QJsonObject &stored = existing->body;
        const QJsonValue sourceItemId = body.value("source_item_id"_L1);
        // With the option on, an upsert that omits `source_item_id` keeps the stored one instead
        // of clearing it.
        if (m_keepSourceItemIdWhenOmitted && (sourceItemId.isUndefined() || sourceItemId.isNull())
            && stored.contains("source_item_id"_L1)) {
            record.insert("source_item_id"_L1, stored.value("source_item_id"_L1));
        }
        // Tags are not among the upsert keys, so they are carried over from the stored record.
        if (stored.contains("tags"_L1)) {
            record.insert("tags"_L1, stored.value("tags"_L1));
        }
        if (!record.contains("created_at"_L1) && stored.contains("created_at"_L1)) {
            record.insert("created_at"_L1, stored.value("created_at"_L1));
        }
    }
    const QString now = nowText();
    record.insert("local_id"_L1, id);
    // A new record, or one whose body and stored record both lack it, is created now.
    if (!record.contains("created_at"_L1)) {
        record.insert("created_at"_L1, now);
    }
    record.insert(
        "updated_at"_L1, body.value("updated_at"_L1).isString() ? body.value("updated_at"_L1).toString() : now);
    // The client's time becomes `last_modified` when given; the server's now otherwise.
    record.insert("last_modified"_L1, optionalText(body, u"client_last_modified"_s).value_or(now));
    if (!record.contains("has_due_time"_L1)) {
        record.insert("has_due_time"_L1, false);
    }
    if (!record.contains("is_completed"_L1)) {
        record.insert("is_completed"_L1, false);
    }
    record.insert("last_modified_by_device_id"_L1, actor.deviceId);
    record.insert("last_modified_by_client_kind"_L1, actor.clientKind);
    // Sealed after every hashed field is set; the device stamps and timestamps added here are not
    // among the hashed fields.
    seal(record);

    // Replaces any earlier record and takes the next sequence number, so the next delta includes
    // it.
    data.items[id] = writtenItem(std::move(record), bump(data));
    notify();
    QJsonObject answer {{"local_id"_L1, id}};
    // Echoes the id the client asked for, which can differ from `local_id` when a fresh one was
    // assigned, or null when none was sent.
    answer.insert("request_local_id"_L1, requested ? QJsonValue(*requested) : QJsonValue(QJsonValue::Null));
    return answer;
}

void SyncModel::deleteReminder(const SyncActor &actor, const QJsonObject &body)
{
    auto guard = m_server->lock();
    const QString id = requiredText(body, u"local_id"_s);
    // Only type-checked: a non-string fails with 400, but the value is not used.
    optionalText(body, u"client_last_modified"_s);
    UserData &data = user(actor.userId);
    // A missing or already deleted id fails with 404 and leaves no new tombstone.
    if (data.items.erase(id) == 0) {
        notFound(u"reminder not found"_s);
    }
    data.itemTombstones[id] = bump(data);
    notify();
}

void SyncModel::completeReminder(const SyncActor &actor, const QJsonObject &body)
{
    auto guard = m_server->lock();
    const QString id = requiredText(body, u"local_id"_s);
    if (!body.value("is_completed"_L1).isBool()) {
        badRequest(u"is_completed is required"_s);
    }
    const bool completed = body.value("is_completed"_L1).toBool();
    const std::optional<QString> completionDate = optionalText(body, u"completion_date"_s);
    const std::optional<QString> modified = optionalText(body, u"client_last_modified"_s);
    UserData &data = user(actor.userId);
    const auto it = data.items.find(id);
    if (it == data.items.end()) {
        notFound(u"reminder not found"_s);
    }
    QJsonObject record = it->second.body;
    const std::optional<QString> storedDate = optionalText(record, u"completion_date"_s);
    const std::optional<QString> newDate = completed ? completionDate : std::nullopt;
    // Nothing changes when state and date already match: no new sequence number and no notify.
    // Completing again with the same date, or reopening one that has no stored date, is such a
    // no-op.
    if (record.value("is_completed"_L1).toBool() == completed && storedDate == newDate) {
        return;
    }
    record.insert("is_completed"_L1, completed);
    if (newDate) {
        record.insert("completion_date"_L1, *newDate);
    } else {
        record.remove("completion_date"_L1);
    }
    const QString now = nowText();
    record.insert("updated_at"_L1, now);
    record.insert("last_modified"_L1, modified.value_or(now));
    record.insert("last_modified_by_device_id"_L1, actor.deviceId);
    record.insert("last_modified_by_client_kind"_L1, actor.clientKind);
    seal(record);
    it->second = writtenItem(std::move(record), bump(data));
    notify();
}

namespace {
// Type rules for list bodies; `sort_order` must be an integer.
constexpr FieldRule kListFields[] = {
    {"list_id", Kind::Text},
    {"list_name", Kind::Text},
    {"icon_kind", Kind::Text},
    {"icon_value", Kind::Text},
    {"theme_color", Kind::Text},
    {"sort_order", Kind::Int},
    {"client_last_modified", Kind::Text},
    {"source", Kind::Text},
    {"source_list_id", Kind::Text},
};

// Builds the whole list record from the body, so an update drops every optional field the body
// leaves out.
QJsonObject listRecord(const QString &id, const QJsonObject &body, const QString &now)
{
    QJsonObject record {{"list_id"_L1, id}, {"list_name"_L1, body.value("list_name"_L1)}};
    for (const char *key : {"icon_kind", "icon_value", "theme_color", "sort_order", "source", "source_list_id"}) {
        const QJsonValue value = body.value(QLatin1StringView(key));
        if (!value.isUndefined() && !value.isNull()) {
            record.insert(QLatin1StringView(key), value);
        }
    }
    const QJsonValue modified = body.value("client_last_modified"_L1);
    record.insert("last_modified"_L1, modified.isString() ? modified.toString() : now);
    return record;
}
} // namespace

QJsonObject SyncModel::createList(const SyncActor &actor, const QJsonObject &body)
{
    auto guard = m_server->lock();
    checkFields(body, kListFields, {});
    requiredText(body, u"list_name"_s);
    UserData &data = user(actor.userId);
    const QString id = newId(u"lst"_s);
    QJsonObject record = listRecord(id, body, nowText());
    // List records carry no stored text and no hashes.
    data.lists[id] = Record {record, bump(data)};
    notify();
    // The answer repeats the stored name and whichever of these keys the record has.
    QJsonObject answer {{"list_id"_L1, id}, {"list_name"_L1, record.value("list_name"_L1)}};
    for (const char *key : {"last_modified", "source", "source_list_id"}) {
        if (record.contains(QLatin1StringView(key))) {
            answer.insert(QLatin1StringView(key), record.value(QLatin1StringView(key)));
        }
    }
    return answer;
}

void SyncModel::updateList(const SyncActor &actor, const QJsonObject &body)
{
    auto guard = m_server->lock();
    checkFields(body, kListFields, {});
    const QString id = requiredText(body, u"list_id"_s);
    requiredText(body, u"list_name"_s);
    UserData &data = user(actor.userId);
    const auto it = data.lists.find(id);
    if (it == data.lists.end()) {
        notFound(u"list not found"_s);
    }
    // Replaces the record whole under the same id and takes a new sequence number.
    it->second = Record {listRecord(id, body, nowText()), bump(data)};
    notify();
}

void SyncModel::deleteList(const SyncActor &actor, const QJsonObject &body)
{
    auto guard = m_server->lock();
    const QString id = requiredText(body, u"list_id"_s);
    optionalText(body, u"client_last_modified"_s);
    UserData &data = user(actor.userId);
    if (data.lists.erase(id) == 0) {
        notFound(u"list not found"_s);
    }
    // The list's tombstone comes first; each reminder in it then gets its own tombstone and a
    // later sequence number, and one notify covers them all.
    data.listTombstones[id] = bump(data);
    for (auto it = data.items.begin(); it != data.items.end();) {
        if (it->second.body.value("list_id"_L1).toString() == id) {
            data.itemTombstones[it->first] = bump(data);
            it = data.items.erase(it);
        } else {
            ++it;
        }
    }
    notify();
}

void SyncModel::reset(const SyncActor &actor)
{
    auto guard = m_server->lock();
    UserData &data = user(actor.userId);
    data.items.clear();
    data.lists.clear();
    data.itemTombstones.clear();
    data.listTombstones.clear();
    data.countRequest.reset();
    // A new generation invalidates every earlier cursor, so each client's next pull is a full
    // snapshot. The sequence still moves on instead of starting over; reports and a pending
    // diagnostic request survive the reset.
    ++data.generation;
    bump(data);
    notify();
}

QJsonObject SyncModel::reportCounts(const SyncActor &actor, const QJsonObject &body)
{
    auto guard = m_server->lock();
    const QString requestId = requiredText(body, u"request_id"_s);
    const QString serverCursor = requiredText(body, u"server_cursor"_s);
    SyncCounts reported;
    // Each count must be an integer; the pointer to member writes it into the matching field of
    // `reported`.
    for (auto [key, field] :
        {std::pair {"total_count", &SyncCounts::total}, std::pair {"completed_count", &SyncCounts::completed},
            std::pair {"incomplete_count", &SyncCounts::incomplete}}) {
        const QJsonValue value = body.value(QLatin1StringView(key));
        if (!isInteger(value)) {
            badRequest(QLatin1StringView(key) + u" is required"_s);
        }
        reported.*field = static_cast<qint64>(value.toDouble());
    }
    UserData &data = user(actor.userId);
    const SyncCounts server = countItems(data.items);
    // The override, when set, wins over the comparison.
    const QString state = m_countStateOverride.value_or(server == reported ? u"matched"_s : u"mismatched"_s);
    const QJsonObject report {
        {"request_id"_L1, requestId},
        {"device_id"_L1, actor.deviceId},
        {"server_cursor"_L1, serverCursor},
        {"counts"_L1, countsJson(reported)},
        {"reported_at"_L1, nowText()},
    };
    data.countReports.append(report);
    QJsonObject answer {
        {"state"_L1, state},
        {"request_id"_L1, requestId},
        {"server_cursor"_L1, cursorText(data)},
        {"server_counts"_L1, countsJson(server)},
        {"mqv_report"_L1, report},
    };
    // The pending request ends only when this report answers it by id and the state is one of the
    // two computed ones; any other overridden state leaves it pending.
    if (data.countRequest && data.countRequest->requestId == requestId) {
        answer.insert("requested_at"_L1, data.countRequest->requestedAt);
        if (state == u"matched"_s || state == u"mismatched"_s) {
            data.countRequest.reset();
        }
    }
    return answer;
}

QJsonObject SyncModel::uploadDiagnosticReport(const SyncActor &actor, const QJsonObject &body)
{
    auto guard = m_server->lock();
    constexpr FieldRule rules[] = {
        {"schema_version", Kind::Int},
        {"client_kind", Kind::Text},
        {"platform", Kind::Text},
        {"app_version", Kind::Text},
        {"device_id", Kind::Text},
        {"generated_at", Kind::Text},
        {"parent_report_id", Kind::Text},
        {"report", Kind::Object},
    };
    checkFields(body, rules, {});
    // These keys must be present and non-null; the other keys in the rules may be left out.
    for (const char *key : {"schema_version", "client_kind", "platform", "generated_at", "report"}) {
        const QJsonValue value = body.value(QLatin1StringView(key));
        if (value.isUndefined() || value.isNull()) {
            badRequest(QLatin1StringView(key) + u" is required"_s);
        }
    }
    UserData &data = user(actor.userId);
    const QString reportId = newId(u"diag"_s);
    QJsonObject stored = body;
    stored.insert("report_id"_L1, reportId);
    stored.insert("received_from_device_id"_L1, actor.deviceId);
    // Kept whole with its new id and sending device; nothing is notified, so no long-poll wakes.
    data.diagnosticReports.append(stored);
    return QJsonObject {
        {"report_id"_L1, reportId},
        {"created_at"_L1, nowText()},
        {"server_cursor"_L1, cursorText(data)},
        {"retained_days"_L1, 30},
    };
}

QString SyncModel::requestCountVerification(const QString &userId)
{
    auto guard = m_server->lock();
    UserData &data = user(userId);
    const QString requestId = newId(u"cv"_s);
    // Replaces any earlier pending request and records the cursor at request time; notify wakes
    // held long-polls, which then see the request.
    data.countRequest = PendingCountRequest {requestId, cursorText(data), nowText()};
    notify();
    return requestId;
}

void SyncModel::withdrawCountVerification(const QString &userId)
{
    auto guard = m_server->lock();
    // Nothing is notified, so held long-polls keep waiting.
    user(userId).countRequest.reset();
}

QString SyncModel::requestDiagnostics(const QString &userId)
{
    auto guard = m_server->lock();
    UserData &data = user(userId);
    // A newer request replaces an undelivered one; only the latest id reaches the client.
    data.diagnosticRequestId = newId(u"diagreq"_s);
    notify();
    return data.diagnosticRequestId;
}

QList<QJsonObject> SyncModel::liveItems(const QString &userId) const
{
    auto guard = m_server->lock();
    QList<QJsonObject> items;
    if (const UserData *data = findUser(userId)) {
        // Rendered as a client would see them, in write order, with list renames applied.
        for (const auto &[id, record] : bySequence(data->items)) {
            items.append(renderItem(*data, *record));
        }
    }
    return items;
}

std::optional<QJsonObject> SyncModel::item(const QString &userId, const QString &serverId) const
{
    auto guard = m_server->lock();
    const UserData *data = findUser(userId);
    if (data == nullptr) {
        return std::nullopt;
    }
    const auto it = data->items.find(serverId);
    if (it == data->items.end()) {
        return std::nullopt;
    }
    return renderItem(*data, it->second);
}

QList<QJsonObject> SyncModel::liveLists(const QString &userId) const
{
    auto guard = m_server->lock();
    QList<QJsonObject> lists;
    if (const UserData *data = findUser(userId)) {
        for (const auto &[id, record] : bySequence(data->lists)) {
            lists.append(renderList(*record));
        }
    }
    return lists;
}

std::optional<QJsonObject> SyncModel::list(const QString &userId, const QString &listId) const
{
    auto guard = m_server->lock();
    const UserData *data = findUser(userId);
    if (data == nullptr) {
        return std::nullopt;
    }
    const auto it = data->lists.find(listId);
    if (it == data->lists.end()) {
        return std::nullopt;
    }
    return renderList(it->second);
}

QStringList SyncModel::deletedItemIds(const QString &userId) const
{
    auto guard = m_server->lock();
    const UserData *data = findUser(userId);
    // Every tombstone, from sequence 0 on, in deletion order.
    return data ? tombstonesAfter(data->itemTombstones, 0) : QStringList();
}

QStringList SyncModel::deletedListIds(const QString &userId) const
{
    auto guard = m_server->lock();
    const UserData *data = findUser(userId);
    return data ? tombstonesAfter(data->listTombstones, 0) : QStringList();
}

QString SyncModel::currentCursor(const QString &userId) const
{
    auto guard = m_server->lock();
    const UserData *data = findUser(userId);
    // An unknown user answers as generation 1 with nothing written, without creating the user.
    return data ? cursorText(*data) : u"g1-0"_s;
}

qint64 SyncModel::rebuildGeneration(const QString &userId) const
{
    auto guard = m_server->lock();
    const UserData *data = findUser(userId);
    return data ? data->generation : 1;
}

SyncCounts SyncModel::counts(const QString &userId) const
{
    auto guard = m_server->lock();
    const UserData *data = findUser(userId);
    return data ? countItems(data->items) : SyncCounts {};
}

QList<QJsonObject> SyncModel::countReports(const QString &userId) const
{
    auto guard = m_server->lock();
    const UserData *data = findUser(userId);
    return data ? data->countReports : QList<QJsonObject>();
}

QList<QJsonObject> SyncModel::diagnosticReports(const QString &userId) const
{
    auto guard = m_server->lock();
    const UserData *data = findUser(userId);
    return data ? data->diagnosticReports : QList<QJsonObject>();
}

std::optional<QString> SyncModel::pendingCountVerificationId(const QString &userId) const
{
    auto guard = m_server->lock();
    const UserData *data = findUser(userId);
    if (data == nullptr || !data->countRequest) {
        return std::nullopt;
    }
    return data->countRequest->requestId;
}

void SyncModel::forgetUser(const QString &userId)
{
    auto guard = m_server->lock();
    // Drops the user's records, tombstones, requests and reports; the next use starts from an
    // empty entry.
    m_users.erase(userId);
}

} // namespace quorvin::test
