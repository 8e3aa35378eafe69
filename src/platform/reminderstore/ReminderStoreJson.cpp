/*
 * Turns a ReminderStoreState into the reminders file's JSON text and reads such text back. Writing
 * runs in three steps that encode() keeps in order: draft() reuses the cached text of each
 * reminder that is unchanged since the last encode, assemble() encodes the rest and joins
 * everything into one line per reminder after a head holding format, generation, sources and
 * lists, and adopt() makes those texts the cache for the next encode. Reading walks the parsed
 * document with Fields, which carries the key path of each value. Any problem throws Malformed,
 * which decode() turns into an Unreadable ReminderStoreError naming the path. After the shape is
 * read, ids must be non-empty and unique, each list must name a source and each reminder must name
 * a list.
 */
#include "platform/reminderstore/ReminderStoreJson.h"

#include "platform/core/JsonByteOrderMarks.h"
#include "platform/reminderstore/ReminderStoreError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace quorvin {

namespace {

// Written under "format" and the only value decodeState() accepts; a file with any other number is
// unreadable.
constexpr int formatVersion = 1;

// ---- writing

QString instantText(const QDateTime &date)
{
    // Written in UTC with milliseconds, so the text names the same instant whatever zone the date
    // carried; instant() reads it back in UTC.
    return date.toUTC().toString(Qt::ISODateWithMs);
}

// Maps each item through toJson in order. An empty vector gives an empty array, which callers
// still write.
template <typename T, typename F> QJsonArray arrayOf(const std::vector<T> &items, F toJson)
{
    QJsonArray array;
    for (const auto &item : items) {
        array.append(toJson(item));
    }
    return array;
}

QJsonArray intArray(const std::vector<int> &values)
{
    return arrayOf(values, [](int value) { return QJsonValue(value); });
}

// An enumerator outside the named ones falls through the switch and is written as "local".
QString sourceKindText(ReminderSource::Kind kind)
{
    switch (kind) {
    case ReminderSource::Kind::Local:
        return u"local"_s;
    case ReminderSource::Kind::Exchange:
        return u"exchange"_s;
    case ReminderSource::Kind::CalDAV:
        return u"caldav"_s;
    case ReminderSource::Kind::MobileMe:
        return u"mobileme"_s;
    case ReminderSource::Kind::Subscribed:
        return u"subscribed"_s;
    case ReminderSource::Kind::Birthdays:
        return u"birthdays"_s;
    }
    return u"local"_s;
}

// An enumerator outside the named ones is written as "none".
QString proximityText(ReminderAlarm::Proximity proximity)
{
    switch (proximity) {
    case ReminderAlarm::Proximity::None:
        return u"none"_s;
    case ReminderAlarm::Proximity::Enter:
        return u"enter"_s;
    case ReminderAlarm::Proximity::Leave:
        return u"leave"_s;
    }
    return u"none"_s;
}

// An enumerator outside the named ones is written as "daily".
QString frequencyText(RecurrenceRule::Frequency frequency)
{
    switch (frequency) {
    case RecurrenceRule::Frequency::Daily:
        return u"daily"_s;
    case RecurrenceRule::Frequency::Weekly:
        return u"weekly"_s;
    case RecurrenceRule::Frequency::Monthly:
        return u"monthly"_s;
    case RecurrenceRule::Frequency::Yearly:
        return u"yearly"_s;
    }
    return u"daily"_s;
}

// Only the components that are set are written, so an unset one reads back absent through
// optionalInteger(), not as zero.
QJsonObject componentsJson(const DateComponents &components)
{
    QJsonObject object;
    const auto put = [&object](const QString &key, const std::optional<int> &value) {
        if (value) {
            object.insert(key, *value);
        }
    };
    put(u"era"_s, components.era);
    put(u"year"_s, components.year);
    put(u"month"_s, components.month);
    put(u"day"_s, components.day);
    put(u"hour"_s, components.hour);
    put(u"minute"_s, components.minute);
    put(u"second"_s, components.second);
    if (components.timeZone) {
        object.insert(u"time_zone"_s, *components.timeZone);
    }
    return object;
}

// relative_offset, radius and proximity are always written because readAlarm() requires them. The
// absolute date, the location and the location's title and coordinates are written only when
// present.
QJsonObject alarmJson(const ReminderAlarm &alarm)
{
    QJsonObject object;
    if (alarm.absoluteDate) {
        object.insert(u"absolute_date"_s, instantText(*alarm.absoluteDate));
    }
    object.insert(u"relative_offset"_s, alarm.relativeOffset);
    if (alarm.structuredLocation) {
        const auto &location = *alarm.structuredLocation;
        QJsonObject place;
        if (location.title) {
            place.insert(u"title"_s, *location.title);
        }
        if (location.geoLocation) {
            place.insert(u"geo_location"_s,
                QJsonObject {{u"latitude"_s, location.geoLocation->latitude},
                    {u"longitude"_s, location.geoLocation->longitude}});
        }
        place.insert(u"radius"_s, location.radius);
        object.insert(u"structured_location"_s, place);
    }
    object.insert(u"proximity"_s, proximityText(alarm.proximity));
    return object;
}

// Interval and first day of the week are always written, as readRule() requires them; so is
// occurrence_count inside end. Each optional integer list is written only when present, so an
// empty list ([]) and an absent one (no key) stay apart when read back.
QJsonObject ruleJson(const RecurrenceRule &rule)
{
    QJsonObject object;
    object.insert(u"frequency"_s, frequencyText(rule.frequency));
    object.insert(u"interval"_s, rule.interval);
    if (rule.daysOfTheWeek) {
        object.insert(u"days_of_the_week"_s, arrayOf(*rule.daysOfTheWeek, [](const RecurrenceDayOfWeek &day) {
            return QJsonObject {{u"day_of_the_week"_s, day.dayOfTheWeek}, {u"week_number"_s, day.weekNumber}};
        }));
    }
    const auto putInts = [&object](const QString &key, const std::optional<std::vector<int>> &values) {
        if (values) {
            object.insert(key, intArray(*values));
        }
    };
    putInts(u"days_of_the_month"_s, rule.daysOfTheMonth);
    putInts(u"months_of_the_year"_s, rule.monthsOfTheYear);
    putInts(u"weeks_of_the_year"_s, rule.weeksOfTheYear);
    putInts(u"days_of_the_year"_s, rule.daysOfTheYear);
    putInts(u"set_positions"_s, rule.setPositions);
    object.insert(u"first_day_of_the_week"_s, rule.firstDayOfTheWeek);
    if (rule.end) {
        QJsonObject end;
        if (rule.end->endDate) {
            end.insert(u"end_date"_s, instantText(*rule.end->endDate));
        }
        end.insert(u"occurrence_count"_s, rule.end->occurrenceCount);
        object.insert(u"end"_s, end);
    }
    return object;
}

// Every field of Reminder goes in, the optional ones only when set, so that readReminder() gives
// back an equal reminder. The url goes in as the text it was saved as. Absent alarms write no key,
// while an empty vector writes [], keeping the two apart. recurrence_rules is always written, even
// when empty.
QJsonObject reminderJson(const Reminder &reminder)
{
    QJsonObject object;
    object.insert(u"id"_s, reminder.id);
    if (reminder.externalId) {
        object.insert(u"external_id"_s, *reminder.externalId);
    }
    object.insert(u"list_id"_s, reminder.listId);
    object.insert(u"title"_s, reminder.title);
    if (reminder.notes) {
        object.insert(u"notes"_s, *reminder.notes);
    }
    if (reminder.url) {
        object.insert(u"url"_s, *reminder.url);
    }
    if (reminder.startDateComponents) {
        object.insert(u"start_date_components"_s, componentsJson(*reminder.startDateComponents));
    }
    if (reminder.dueDateComponents) {
        object.insert(u"due_date_components"_s, componentsJson(*reminder.dueDateComponents));
    }
    if (reminder.timeZone) {
        object.insert(u"time_zone"_s, *reminder.timeZone);
    }
    object.insert(u"priority"_s, reminder.priority);
    object.insert(u"completed"_s, reminder.completed);
    if (reminder.completionDate) {
        object.insert(u"completion_date"_s, instantText(*reminder.completionDate));
    }
    if (reminder.alarms) {
        object.insert(u"alarms"_s, arrayOf(*reminder.alarms, alarmJson));
    }
    object.insert(u"recurrence_rules"_s, arrayOf(reminder.recurrenceRules, ruleJson));
    if (reminder.creationDate) {
        object.insert(u"creation_date"_s, instantText(*reminder.creationDate));
    }
    if (reminder.lastModifiedDate) {
        object.insert(u"last_modified_date"_s, instantText(*reminder.lastModifiedDate));
    }
    return object;
}

// ---- reading

// What is wrong where; decode() turns it into the error it throws.
struct Malformed {
    // The key path, such as "$.reminders[3].priority".
    QString path;
    // A phrase that follows the path in the message, such as "is outside 0-9".
    QString problem;
};

// Throws instead of returning, so a read stops at the first problem and no partly read state
// leaves decodeState().
[[noreturn]] void fail(const QString &path, const QString &problem)
{
    throw Malformed {path, problem};
}

// One JSON object being read, with the key path that error texts name.
class Fields {
public:
    // Anything but an object fails at once, so every accessor below can read m_object as an
    // object. A value that is not an object fails as "<path> is not an object".
    Fields(QJsonValue value, QString path)
        : m_path(std::move(path))
    {
        if (!value.isObject()) {
            fail(m_path, u"is not an object"_s);
        }
        m_object = value.toObject();
    }

    // Paths grow one key at a time from "$": a reminder's title in the first element is
    // "$.reminders[0].title".
    QString path(const QString &key) const { return m_path + u'.' + key; }

    // One look-up per key: an object's members are searched one by one, and a large database
    // reads every key of every reminder.
    bool has(const QString &key) const { return present(m_object.value(key)); }

    // A null member counts as missing, like an absent one. Writing null for an optional key
    // therefore reads as leaving it out, and for a required key it fails as "is missing".
    QJsonValue required(const QString &key) const
    {
        QJsonValue value = m_object.value(key);
        if (!present(value)) {
            fail(path(key), u"is missing"_s);
        }
        return value;
    }

    // Only a JSON string is taken; a number or a boolean is not converted.
    QString text(const QString &key) const
    {
        const auto value = required(key);
        if (!value.isString()) {
            fail(path(key), u"is not a string"_s);
        }
        return value.toString();
    }
    // Absent or null gives nullopt, but a present value of another type still fails inside text().
    std::optional<QString> optionalText(const QString &key) const
    {
        return has(key) ? std::optional(text(key)) : std::nullopt;
    }

    bool flag(const QString &key) const
    {
        const auto value = required(key);
        if (!value.isBool()) {
            fail(path(key), u"is not a boolean"_s);
        }
        return value.toBool();
    }

    // Any JSON number, with no range check: it is used for the alarm offset, the radius and the
    // coordinates.
    double number(const QString &key) const
    {
        const auto value = required(key);
        if (!value.isDouble()) {
            fail(path(key), u"is not a number"_s);
        }
        return value.toDouble();
    }

    int integer(const QString &key) const { return integerValue(required(key), path(key)); }
    std::optional<int> optionalInteger(const QString &key) const
    {
        return has(key) ? std::optional(integer(key)) : std::nullopt;
    }

    // Text that is not ISO 8601 fails as "is not a date". The result is turned to UTC, so dates
    // read from the file compare alike whatever offset they were written with.
    QDateTime instant(const QString &key) const
    {
        const auto date = QDateTime::fromString(text(key), Qt::ISODateWithMs);
        if (!date.isValid()) {
            fail(path(key), u"is not a date"_s);
        }
        return date.toUTC();
    }
    std::optional<QDateTime> optionalInstant(const QString &key) const
    {
        return has(key) ? std::optional(instant(key)) : std::nullopt;
    }

    QJsonArray array(const QString &key) const
    {
        const auto value = required(key);
        if (!value.isArray()) {
            fail(path(key), u"is not an array"_s);
        }
        return value.toArray();
    }

    // Each element is checked as an integer under its own path. The third set position of the
    // second rule of the first reminder fails as
    // "$.reminders[0].recurrence_rules[1].set_positions[2]".
    std::optional<std::vector<int>> optionalIntegers(const QString &key) const
    {
        if (!has(key)) {
            return std::nullopt;
        }
        std::vector<int> values;
        const auto items = array(key);
        for (qsizetype i = 0; i < items.size(); ++i) {
            values.push_back(integerValue(items.at(i), elementPath(key, i)));
        }
        return values;
    }

    // The key is required, so callers test has() first when the array may be absent. Elements are
    // read in order, and the first bad one stops the whole read.
    template <typename T, typename F> std::vector<T> objects(const QString &key, F read) const
    {
        std::vector<T> result;
        const auto items = array(key);
        result.reserve(size_t(items.size()));
        for (qsizetype i = 0; i < items.size(); ++i) {
            result.push_back(read(Fields(items.at(i), elementPath(key, i))));
        }
        return result;
    }

    Fields object(const QString &key) const { return Fields(required(key), path(key)); }

private:
    // A missing key yields Undefined from QJsonObject::value, and an explicit null yields Null;
    // both count as absent.
    static bool present(const QJsonValue &value) { return !value.isUndefined() && !value.isNull(); }
    QString elementPath(const QString &key, qsizetype index) const
    {
        return path(key) + u'[' + QString::number(index) + u']';
    }

    // Only whole numbers within int's range pass: 3.0 gives 3, 2.5 fails, and 3e9 fails because it
    // is above 2147483647. Range is checked before the cast, since converting an out-of-range
    // double to int is undefined in C++.
    static int integerValue(const QJsonValue &value, const QString &path)
    {
        if (!value.isDouble()) {
            fail(path, u"is not a number"_s);
        }
        const double number = value.toDouble();
        if (number != std::trunc(number) || number < std::numeric_limits<int>::min()
            || number > std::numeric_limits<int>::max()) {
            fail(path, u"is not an integer"_s);
        }
        return int(number);
    }

    QJsonObject m_object;
    QString m_path;
};

// Matches the text against the given names exactly, case included. An unknown text fails with the
// value quoted, for example "$.reminders[0].alarms[0].proximity has the unknown value "near"".
// Because fail() does not return, nothing is needed after the loop.
template <typename E>
E enumValue(const Fields &fields, const QString &key, std::initializer_list<std::pair<QString, E>> names)
{
    const auto text = fields.text(key);
    for (const auto &[name, value] : names) {
        if (name == text) {
            return value;
        }
    }
    fail(fields.path(key), u"has the unknown value \"%1\""_s.arg(text));
}

// The counterpart of componentsJson(): every member is optional, so an empty object gives
// DateComponents with nothing set.
DateComponents readComponents(const Fields &fields)
{
    DateComponents components;
    components.era = fields.optionalInteger(u"era"_s);
    components.year = fields.optionalInteger(u"year"_s);
    components.month = fields.optionalInteger(u"month"_s);
    components.day = fields.optionalInteger(u"day"_s);
    components.hour = fields.optionalInteger(u"hour"_s);
    components.minute = fields.optionalInteger(u"minute"_s);
    components.second = fields.optionalInteger(u"second"_s);
    components.timeZone = fields.optionalText(u"time_zone"_s);
    return components;
}

// When geo_location is present, latitude and longitude are both required, and radius is required
// whenever structured_location is present.
ReminderAlarm readAlarm(const Fields &fields)
{
    ReminderAlarm alarm;
    alarm.absoluteDate = fields.optionalInstant(u"absolute_date"_s);
    alarm.relativeOffset = fields.number(u"relative_offset"_s);
    if (fields.has(u"structured_location"_s)) {
        const auto place = fields.object(u"structured_location"_s);
        StructuredLocation location;
        location.title = place.optionalText(u"title"_s);
        if (place.has(u"geo_location"_s)) {
            const auto geo = place.object(u"geo_location"_s);
            location.geoLocation
                = StructuredLocation::Coordinate {geo.number(u"latitude"_s), geo.number(u"longitude"_s)};
        }
        location.radius = place.number(u"radius"_s);
        alarm.structuredLocation = location;
    }
    alarm.proximity = enumValue<ReminderAlarm::Proximity>(fields, u"proximity"_s,
        {{u"none"_s, ReminderAlarm::Proximity::None}, {u"enter"_s, ReminderAlarm::Proximity::Enter},
            {u"leave"_s, ReminderAlarm::Proximity::Leave}});
    return alarm;
}

// Within end, end_date may be absent but occurrence_count is required, matching what ruleJson()
// writes.
RecurrenceRule readRule(const Fields &fields)
{
    RecurrenceRule rule;
    rule.frequency = enumValue<RecurrenceRule::Frequency>(fields, u"frequency"_s,
        {{u"daily"_s, RecurrenceRule::Frequency::Daily}, {u"weekly"_s, RecurrenceRule::Frequency::Weekly},
            {u"monthly"_s, RecurrenceRule::Frequency::Monthly}, {u"yearly"_s, RecurrenceRule::Frequency::Yearly}});
    rule.interval = fields.integer(u"interval"_s);
    if (fields.has(u"days_of_the_week"_s)) {
        rule.daysOfTheWeek = fields.objects<RecurrenceDayOfWeek>(u"days_of_the_week"_s, [](const Fields &day) {
            return RecurrenceDayOfWeek {day.integer(u"day_of_the_week"_s), day.integer(u"week_number"_s)};
        });
    }
    rule.daysOfTheMonth = fields.optionalIntegers(u"days_of_the_month"_s);
    rule.monthsOfTheYear = fields.optionalIntegers(u"months_of_the_year"_s);
    rule.weeksOfTheYear = fields.optionalIntegers(u"weeks_of_the_year"_s);
    rule.daysOfTheYear = fields.optionalIntegers(u"days_of_the_year"_s);
    rule.setPositions = fields.optionalIntegers(u"set_positions"_s);
    rule.firstDayOfTheWeek = fields.integer(u"first_day_of_the_week"_s);
    if (fields.has(u"end"_s)) {
        const auto end = fields.object(u"end"_s);
        rule.end = RecurrenceEnd {end.optionalInstant(u"end_date"_s), end.integer(u"occurrence_count"_s)};
    }
    return rule;
}

// Beyond the shapes, the file is held to two rules the store keeps at save: a url must read as a
// URL, and priority must lie in 0-9.
Reminder readReminder(const Fields &fields)
{
    Reminder reminder;
    reminder.id = fields.text(u"id"_s);
    reminder.externalId = fields.optionalText(u"external_id"_s);
    reminder.listId = fields.text(u"list_id"_s);
    reminder.title = fields.text(u"title"_s);
    reminder.notes = fields.optionalText(u"notes"_s);
    reminder.url = fields.optionalText(u"url"_s);
    // Only the check parses the url; the text is kept exactly as the file has it.
    if (reminder.url && !Reminder::isUrl(*reminder.url)) {
        fail(fields.path(u"url"_s), u"is not a URL"_s);
    }
    if (fields.has(u"start_date_components"_s)) {
        reminder.startDateComponents = readComponents(fields.object(u"start_date_components"_s));
    }
    if (fields.has(u"due_date_components"_s)) {
        reminder.dueDateComponents = readComponents(fields.object(u"due_date_components"_s));
    }
    reminder.timeZone = fields.optionalText(u"time_zone"_s);
    reminder.priority = fields.integer(u"priority"_s);
    if (reminder.priority < 0 || reminder.priority > 9) {
        fail(fields.path(u"priority"_s), u"is outside 0-9"_s);
    }
    reminder.completed = fields.flag(u"completed"_s);
    reminder.completionDate = fields.optionalInstant(u"completion_date"_s);
    // A missing or null alarms key leaves alarms absent, while [] gives an empty vector.
    if (fields.has(u"alarms"_s)) {
        reminder.alarms = fields.objects<ReminderAlarm>(u"alarms"_s, readAlarm);
    }
    // A missing key leaves the vector empty, the same as [].
    if (fields.has(u"recurrence_rules"_s)) {
        reminder.recurrenceRules = fields.objects<RecurrenceRule>(u"recurrence_rules"_s, readRule);
    }
    reminder.creationDate = fields.optionalInstant(u"creation_date"_s);
    reminder.lastModifiedDate = fields.optionalInstant(u"last_modified_date"_s);
    return reminder;
}

// Gives requireUniqueIds() one way to reach the id of plain items and of records alike.
template <typename T> const QString &idOf(const T &item)
{
    return item.id;
}

// Used for records, whose id sits behind ->; as a non-template function, overload resolution
// prefers it for ReminderRecord.
const QString &idOf(const ReminderRecord &reminder)
{
    return reminder->id;
}

// An empty id fails, since an empty id marks an item never saved. A repeat fails at its second
// position: ids a, b, a under "$.lists" fail as "$.lists[2].id repeats the id "a"". The path text
// is built only on failure.
template <typename T> void requireUniqueIds(const std::vector<T> &items, const QString &key)
{
    QSet<QString> seen;
    seen.reserve(qsizetype(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto path = [&] { return u"%1[%2].id"_s.arg(key).arg(i); };
        const QString &id = idOf(items[i]);
        if (id.isEmpty()) {
            fail(path(), u"is empty"_s);
        }
        if (seen.contains(id)) {
            fail(path(), u"repeats the id \"%1\""_s.arg(id));
        }
        seen.insert(id);
    }
}

template <typename T> bool containsId(const std::vector<T> &items, const QString &id)
{
    return std::any_of(items.begin(), items.end(), [&id](const T &item) { return item.id == id; });
}

} // namespace

// The file's root object without the reminders. It is written compact and its closing brace is
// chopped, so assemble() can append the reminders array and close the object itself.
QByteArray ReminderStoreJson::head(const ReminderStoreState &state, quint64 generation)
{
    QJsonObject root;
    root.insert(u"format"_s, formatVersion);
    // Generation 0 writes no key, and decodeState() reads a missing key as 0, so the two agree.
    if (generation > 0) {
        root.insert(u"generation"_s, qint64(generation));
    }
    if (state.defaultListId) {
        root.insert(u"default_list_id"_s, *state.defaultListId);
    }
    root.insert(u"sources"_s, arrayOf(state.sources, [](const ReminderSource &source) {
        return QJsonObject {{u"id"_s, source.id}, {u"title"_s, source.title}, {u"kind"_s, sourceKindText(source.kind)}};
    }));
    root.insert(u"lists"_s, arrayOf(state.lists, [](const ReminderList &list) {
        return QJsonObject {{u"id"_s, list.id}, {u"title"_s, list.title}, {u"source_id"_s, list.sourceId}};
    }));
    auto text = QJsonDocument(root).toJson(QJsonDocument::Compact);
    // Compact output has no trailing newline, so its last byte is the closing brace.
    text.chop(1); // the closing brace
    return text;
}

// Reuses the texts of the last adopted encode wherever the reminder is unchanged, and leaves a
// null QByteArray where assemble() must encode. It looks first at the same position in m_order,
// which hits whenever the order is unchanged, and only then searches m_encoded by id. It changes
// no member.
ReminderStoreJson::Draft ReminderStoreJson::draft(const ReminderStoreState &state, quint64 generation) const
{
    Draft draft;
    draft.head = head(state, generation);
    draft.reminders = state.reminders;
    draft.texts.resize(state.reminders.size());
    for (std::size_t i = 0; i < state.reminders.size(); ++i) {
        const ReminderRecord &reminder = state.reminders[i];
        const Entry *kept = i < m_order.size() && m_order[i]->first == reminder->id ? m_order[i] : nullptr;
        if (!kept) {
            const auto found = m_encoded.find(reminder->id);
            kept = found == m_encoded.end() ? nullptr : &*found;
        }
        // The text of an equal reminder serves as well: a file read back after an outside change
        // holds new records of mostly unchanged reminders.
        if (kept && kept->second.reminder == reminder) {
            // ReminderRecord equality checks the address first, so the same version costs no
            // field-by-field comparison.
            draft.texts[i] = kept->second.text;
        }
    }
    return draft;
}

// Takes the draft by reference because the texts it encodes here must stay in the draft for
// adopt().
QByteArray ReminderStoreJson::assemble(Draft &draft)
{
    // The 32 spare bytes cover the fixed pieces appended below: ",\"reminders\":[" is 14 bytes and
    // "\n]}\n" is 4.
    qsizetype length = draft.head.size() + 32;
    for (std::size_t i = 0; i < draft.reminders.size(); ++i) {
        // Null marks a text draft() could not reuse. Encoded texts are never null, because compact
        // JSON of an object has at least "{}".
        if (draft.texts[i].isNull()) {
            draft.texts[i] = QJsonDocument(reminderJson(*draft.reminders[i])).toJson(QJsonDocument::Compact);
            // Kept until the reminder changes: the writer's spare room would be held as long.
            draft.texts[i].squeeze();
        }
        // Plus 2 for the ",\n" or "\n" written before each text.
        length += draft.texts[i].size() + 2;
    }
    // Straight into the file's text, which is sized once: no second buffer of the whole file.
    QByteArray text;
    text.reserve(length);
    text += draft.head;
    text += ",\"reminders\":[";
    // One line each: "\n" before the first, ",\n" before the others.
    for (std::size_t i = 0; i < draft.texts.size(); ++i) {
        // With two reminders the tail reads ,"reminders":[\n{r1},\n{r2}\n]}\n; with none it reads
        // ,"reminders":[\n]}\n.
        text.append(i > 0 ? QByteArrayView(",\n") : QByteArrayView("\n"));
        text.append(draft.texts[i]);
    }
    text += "\n]}\n";
    return text;
}

// Makes the draft's texts the cache for the next draft(). Each reminder's entry takes its record,
// its text and this encode's generation, and m_order lists the entries in the draft's order. It
// must follow assemble() on the same draft, since it stores the texts assemble() filled in.
void ReminderStoreJson::adopt(const Draft &draft)
{
    // m_generation counts adopts, apart from the file's generation number. It tells the entries
    // touched now from older ones.
    ++m_generation;
    std::vector<Entry *> order;
    order.reserve(draft.reminders.size());
    for (std::size_t i = 0; i < draft.reminders.size(); ++i) {
        const ReminderRecord &reminder = draft.reminders[i];
        Entry *kept = i < m_order.size() && m_order[i]->first == reminder->id ? m_order[i] : nullptr;
        if (!kept) {
            // Inserts only for an id the table lacks; an existing entry is reused and overwritten
            // below.
            kept = &*m_encoded.try_emplace(reminder->id, Encoded {reminder, {}, 0}).first;
        }
        kept->second.reminder = reminder;
        kept->second.text = draft.texts[i];
        kept->second.generation = m_generation;
        order.push_back(kept);
    }
    // Texts of reminders that are gone are dropped, so the table never outgrows the database.
    // The entries of this encode are never among them, so its order stays good.
    if (m_encoded.size() > draft.reminders.size()) {
        // An entry this adopt did not touch still carries an older generation.
        std::erase_if(m_encoded, [this](const Entry &entry) { return entry.second.generation != m_generation; });
    }
    m_order = std::move(order);
}

// If draft() or assemble() throws, adopt() is skipped and the cache stays as it was after the last
// encode.
QByteArray ReminderStoreJson::encode(const ReminderStoreState &state, quint64 generation)
{
    Draft pending = draft(state, generation);
    QByteArray text = assemble(pending);
    adopt(pending);
    return text;
}

// Every Malformed becomes an Unreadable error. Without a file name the message reads like
// "Reminder database: $.format names an unknown format"; with one, the file name follows "Reminder
// database". Other exceptions pass through unchanged.
ReminderStoreState ReminderStoreJson::decode(const QByteArray &bytes, const QString &fileName, quint64 *generation)
{
    try {
        return decodeState(bytes, generation);
    } catch (const Malformed &malformed) {
        throw ReminderStoreError(ReminderStoreError::Unreadable,
            fileName.isEmpty() ? u"Reminder database: %1 %2"_s.arg(malformed.path, malformed.problem)
                               : u"Reminder database %1: %2 %3"_s.arg(fileName, malformed.path, malformed.problem));
    }
}

ReminderStoreState ReminderStoreJson::decodeState(const QByteArray &bytes, quint64 *generation)
{
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(escapeInnerByteOrderMarks(bytes), &error);
    if (error.error != QJsonParseError::NoError) {
        // The offset is the byte position in the escaped bytes at which the parser stopped.
        fail(u"file"_s, u"is not JSON (%1 at offset %2)"_s.arg(error.errorString()).arg(error.offset));
    }
    // A root that is an array gives an undefined value, so Fields fails with "$ is not an object".
    const Fields root(document.isObject() ? QJsonValue(document.object()) : QJsonValue(), u"$"_s);
    if (root.integer(u"format"_s) != formatVersion) {
        fail(root.path(u"format"_s), u"names an unknown format"_s);
    }
    // Read only when the caller asks for it. A missing key gives 0, and a value above int's range
    // fails in integerValue().
    if (generation) {
        const auto number = root.optionalInteger(u"generation"_s).value_or(0);
        if (number < 0) {
            fail(root.path(u"generation"_s), u"is negative"_s);
        }
        *generation = quint64(number);
    }
    ReminderStoreState state;
    state.defaultListId = root.optionalText(u"default_list_id"_s);
    state.sources = root.objects<ReminderSource>(u"sources"_s, [](const Fields &fields) {
        return ReminderSource {fields.text(u"id"_s), fields.text(u"title"_s),
            enumValue<ReminderSource::Kind>(fields, u"kind"_s,
                {{u"local"_s, ReminderSource::Kind::Local}, {u"exchange"_s, ReminderSource::Kind::Exchange},
                    {u"caldav"_s, ReminderSource::Kind::CalDAV}, {u"mobileme"_s, ReminderSource::Kind::MobileMe},
                    {u"subscribed"_s, ReminderSource::Kind::Subscribed},
                    {u"birthdays"_s, ReminderSource::Kind::Birthdays}})};
    });
    state.lists = root.objects<ReminderList>(u"lists"_s, [](const Fields &fields) {
        return ReminderList {fields.text(u"id"_s), fields.text(u"title"_s), fields.text(u"source_id"_s)};
    });
    // Each Reminder that readReminder() returns becomes a fresh record, so none shares a version
    // with the cache. draft() still reuses texts by equality.
    state.reminders = root.objects<ReminderRecord>(u"reminders"_s, readReminder);

    // Ids are checked only after the whole shape is read, so a shape error anywhere is reported
    // ahead of an id error.
    requireUniqueIds(state.sources, u"$.sources"_s);
    requireUniqueIds(state.lists, u"$.lists"_s);
    requireUniqueIds(state.reminders, u"$.reminders"_s);
    // A list whose source_id names no source fails at its own position, for example
    // "$.lists[1].source_id names no source".
    for (std::size_t i = 0; i < state.lists.size(); ++i) {
        if (!containsId(state.sources, state.lists[i].sourceId)) {
            fail(u"$.lists[%1].source_id"_s.arg(i), u"names no source"_s);
        }
    }
    // Checked against lists only, so a reminder points at an existing list, and through it at an
    // existing source.
    for (std::size_t i = 0; i < state.reminders.size(); ++i) {
        if (!containsId(state.lists, state.reminders[i]->listId)) {
            fail(u"$.reminders[%1].list_id"_s.arg(i), u"names no list"_s);
        }
    }
    return state;
}

} // namespace quorvin
