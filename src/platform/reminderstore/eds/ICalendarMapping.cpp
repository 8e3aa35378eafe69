/*
 * Maps a reminder to and from a libical VTODO component, in both directions.
 * ICalendarMapping::read takes each field from the standard iCalendar properties. update reads the
 * component first, compares field by field and rewrites only the fields that differ, so properties
 * and parameters written by other apps stay where they are. A value the standard property cannot
 * hold as given (a sub-second instant, a zone the library lacks, a rule or alarm it cannot
 * express) also rides as Base64url JSON in an extra parameter on that property. Reading prefers
 * that copy only while the property's standard form still matches what writing the copy would
 * give. Further rules, place-based alarms, an external id, a zone and an explicitly empty alarm
 * list live in X- properties.
 */
#include "platform/reminderstore/eds/ICalendarMapping.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace quorvin {

namespace {

// Name of the X- parameter that carries a property's exact JSON value; exact() matches it
// case-insensitively and putInPlace strips it before copying fresh parameters.
constexpr const char *kExact = "X-QUORVIN-EXACT";
constexpr const char *kExternalId = "X-QUORVIN-EXTERNAL-ID";
constexpr const char *kTimeZone = "X-QUORVIN-TIME-ZONE";
// Marks a to-do whose alarm list was set to empty, so readAlarms can tell an empty list apart from
// alarms never set (nullopt).
constexpr const char *kNoAlarms = "X-QUORVIN-NO-ALARMS";
// Each place-based alarm is stored as one X- property holding compact JSON with its index in the
// whole alarm list and the alarm itself.
constexpr const char *kLocationAlarm = "X-QUORVIN-LOCATION-ALARM";
// Every rule after the first is stored as one X- property with this name holding the rule's
// compact JSON; only the first rule goes into RRULE.
constexpr const char *kMoreRules = "X-QUORVIN-RRULE";

// Offsets beyond this do not fit libical's durations (and mean nothing for a reminder).
constexpr double kMaxOffsetSeconds = 100.0 * 366 * 24 * 3600;

// A null C string gives a null QString instead of reaching fromUtf8.
QString text(const char *value)
{
    return value ? QString::fromUtf8(value) : QString();
}

// ---- properties and parameters ----------------------------------------------------------------

std::vector<icalproperty *> properties(icalcomponent *component, icalproperty_kind kind)
{
    // Collects a snapshot first, so callers can remove, free or add properties afterwards without
    // walking the component's own iterator while they change it.
    std::vector<icalproperty *> result;
    for (auto *p = icalcomponent_get_first_property(component, kind); p;
         p = icalcomponent_get_next_property(component, kind)) {
        result.push_back(p);
    }
    return result;
}

// X- property names are compared case-insensitively, as iCalendar names are; a property with no
// name is skipped.
std::vector<icalproperty *> xProperties(icalcomponent *component, const char *name)
{
    std::vector<icalproperty *> result;
    for (auto *p : properties(component, ICAL_X_PROPERTY)) {
        const char *xName = icalproperty_get_x_name(p);
        if (xName && qstricmp(xName, name) == 0) {
            result.push_back(p);
        }
    }
    return result;
}

// Detaches and frees each property; the pointers must belong to `component` and are dangling
// afterwards.
void removeAll(icalcomponent *component, const std::vector<icalproperty *> &found)
{
    for (auto *p : found) {
        icalcomponent_remove_property(component, p);
        icalproperty_free(p);
    }
}

void removeProperties(icalcomponent *component, icalproperty_kind kind)
{
    removeAll(component, properties(component, kind));
}

// Takes the value of `fresh`, and its parameters, into the first property of its kind where there
// is one: the task keeps the order of its lines and the parameters another app gave the property
// beyond those that say what the value means. Further properties of the kind go.
void putInPlace(icalcomponent *component, icalproperty *fresh)
{
    // Looks up properties of the same kind as `fresh`; `fresh` is owned here and ends either in
    // the component or freed.
    const auto all = properties(component, icalproperty_isa(fresh));
    if (all.empty()) {
        // No property of the kind yet: `fresh` itself goes in, and the component takes ownership
        // of it.
        icalcomponent_add_property(component, fresh);
        return;
    }
    // Duplicates after the first are removed and freed, so exactly one property of the kind
    // remains.
    removeAll(component, {all.begin() + 1, all.end()});
    icalproperty *kept = all.front();
    // Parameters that give the value its meaning are stripped, so those of `fresh` replace them
    // instead of being added twice; every other parameter another app set stays.
    for (const char *meaning : {"TZID", "VALUE", "RELATED", kExact}) {
        icalproperty_remove_parameter_by_name(kept, meaning);
    }
    // The value is cloned because `fresh`, which owns the original, is freed at the end.
    icalproperty_set_value(kept, icalvalue_new_clone(icalproperty_get_value(fresh)));
    // Each parameter of `fresh`, including any exact-value parameter, is cloned onto the kept
    // property.
    for (auto *p = icalproperty_get_first_parameter(fresh, ICAL_ANY_PARAMETER); p;
         p = icalproperty_get_next_parameter(fresh, ICAL_ANY_PARAMETER)) {
        icalproperty_add_parameter(kept, icalparameter_new_clone(p));
    }
    icalproperty_free(fresh);
}

void removeX(icalcomponent *component, const char *name)
{
    removeAll(component, xProperties(component, name));
}

icalproperty *first(icalcomponent *component, icalproperty_kind kind)
{
    return icalcomponent_get_first_property(component, kind);
}

// Creates an X- property with the given value and name and hands it to the component, which owns
// it from then on.
void addX(icalcomponent *component, const char *name, const QByteArray &value)
{
    auto *p = icalproperty_new_x(value.constData());
    icalproperty_set_x_name(p, name);
    icalcomponent_add_property(component, p);
}

QByteArray parameter(icalproperty *property, const char *name)
{
    // The _r call returns an allocated copy that is freed here; a missing parameter gives empty
    // bytes.
    char *value = icalproperty_get_parameter_as_string_r(property, name);
    QByteArray result(value ? value : "");
    free(value);
    return result;
}

QByteArray valueString(const icalproperty *property)
{
    // Same pattern as parameter(): the allocated text is copied, then freed; no value gives empty
    // bytes.
    char *value = icalproperty_get_value_as_string_r(property);
    QByteArray result(value ? value : "");
    free(value);
    return result;
}

// What other apps see of a property: its value and the parameters that change its meaning.
QByteArray standardForm(icalproperty *property)
{
    // X- parameters, the exact one included, are left out, so comparing a rewritten property with
    // a stored one ignores whether either carries an exact value; a missing TZID or RELATED
    // contributes an empty field between the separators.
    return valueString(property) + '|' + parameter(property, "TZID") + '|' + parameter(property, "RELATED");
}

// An object as it is; a text in a one-element array, since a JSON document is never a bare value.
QByteArray compactJson(const QJsonValue &value)
{
    // The wrapping is undone by parseJson, which unwraps a one-element array.
    if (value.isObject()) {
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    }
    return QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact);
}

// Accepts only the two shapes compactJson writes: any object, or an array of exactly one element;
// a parse error or any other shape is no value.
std::optional<QJsonValue> parseJson(const QByteArray &bytes)
{
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        return std::nullopt;
    }
    if (document.isObject()) {
        return document.object();
    }
    if (document.array().size() != 1) {
        return std::nullopt;
    }
    return document.array().at(0);
}

// The exact value rides in a parameter as Base64url JSON: no character of it needs quoting.
void setExact(icalproperty *property, const QJsonValue &exact)
{
    // Adds the parameter rather than replacing one; each caller passes a freshly made property
    // that has no exact parameter yet.
    auto *p = icalparameter_new_x(
        compactJson(exact).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).constData());
    icalparameter_set_xname(p, kExact);
    icalproperty_add_parameter(property, p);
}

std::optional<QJsonValue> exact(icalproperty *property)
{
    // The first parameter with the exact name wins; any further ones are ignored.
    for (auto *p = icalproperty_get_first_parameter(property, ICAL_X_PARAMETER); p;
         p = icalproperty_get_next_parameter(property, ICAL_X_PARAMETER)) {
        const char *name = icalparameter_get_xname(p);
        if (name && qstricmp(name, kExact) == 0) {
            // Decoding aborts on any bad Base64url character, so a damaged parameter gives no
            // value, never partly decoded bytes that might still parse.
            const auto decoded = QByteArray::fromBase64Encoding(QByteArray(icalparameter_get_xvalue(p)),
                QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
            return decoded ? parseJson(*decoded) : std::nullopt;
        }
    }
    return std::nullopt;
}

// Reads the exact value kept beside `property`, when the property's standard form is still what
// writing that value gives; the standard reading otherwise.
template <typename T>
T exactOr(icalproperty *property, T standard, const std::function<std::optional<T>(const QJsonValue &)> &decode,
    const std::function<icalproperty *(const T &)> &write)
{
    // Three steps: find the exact parameter, decode it to a T, and write that T back out to check
    // it still agrees with the stored property. A missing or undecodable exact value falls back to
    // the standard reading.
    const auto kept = exact(property);
    if (!kept) {
        return standard;
    }
    const auto value = decode(*kept);
    if (!value) {
        return standard;
    }
    // Example: an instant at 09:00:00.250 UTC is stored as 09:00:00Z with the exact value. If
    // another app moves the property to 10:00:00Z but keeps the parameter, rewriting the exact
    // value gives 09:00:00Z. That no longer matches, so the standard 10:00 is read.
    icalproperty *rewritten = write(*value);
    // A writer that returns null counts as a mismatch; the throwaway property is freed either way.
    const bool same = rewritten && standardForm(rewritten) == standardForm(property);
    if (rewritten) {
        icalproperty_free(rewritten);
    }
    return same ? *value : standard;
}

// ---- instants ---------------------------------------------------------------------------------

qint64 floorSeconds(const QDateTime &instant)
{
    // Rounds toward negative infinity, which plain integer division does not: 1500 ms gives 1 s,
    // and -1500 ms gives -((1500 + 999) / 1000) = -2 s, not -1.
    const qint64 ms = instant.toMSecsSinceEpoch();
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

bool representable(const QDateTime &instant)
{
    // Valid and with its UTC year from 1 to 9999; unstorableReason uses this to refuse instants
    // outside the range it reports.
    return instant.isValid() && instant.toUTC().date().year() >= 1 && instant.toUTC().date().year() <= 9999;
}

icaltimetype utcTime(const QDateTime &instant)
{
    // Milliseconds are dropped by flooring, so an instant before 1970 still lands on the whole
    // second at or before it.
    return icaltime_from_timet_with_zone(time_t(floorSeconds(instant)), 0, icaltimezone_get_utc_timezone());
}

QTimeZone qtZone(const QString &id)
{
    // An empty id gives an invalid zone without asking Qt to look one up.
    if (id.isEmpty()) {
        return {};
    }
    return QTimeZone(id.toUtf8());
}

// The instant a time names: UTC, in the zone of its TZID, or (floating, which these properties
// should never be) taken as UTC.
std::optional<QDateTime> instantOf(icaltimetype time, icalproperty *property)
{
    // A null or invalid libical time names no instant.
    if (icaltime_is_null_time(time) || !icaltime_is_valid_time(time)) {
        return std::nullopt;
    }
    const QDate date(time.year, time.month, time.day);
    // A date value is read at midnight. Seconds are capped at 59 because iCalendar allows a leap
    // second 60, which QTime rejects.
    const QTime clock = time.is_date ? QTime(0, 0) : QTime(time.hour, time.minute, qMin(time.second, 59));
    if (!date.isValid() || !clock.isValid()) {
        return std::nullopt;
    }
    // Only a non-UTC time on a known property consults TZID, mapped through zoneId; an unknown
    // zone falls through to UTC below.
    if (!icaltime_is_utc(time) && property) {
        const auto zone = qtZone(ICalendarMapping::zoneId(icalproperty_get_parameter_as_string(property, "TZID")));
        if (zone.isValid()) {
            return QDateTime(date, clock, zone).toUTC();
        }
    }
    return QDateTime(date, clock, QTimeZone::utc());
}

QJsonValue instantJson(const QDateTime &instant)
{
    // Always written in UTC with milliseconds, so a decoded value compares equal to the instant it
    // came from, whatever zone that was told in.
    return instant.toUTC().toString(Qt::ISODateWithMs);
}

std::optional<QDateTime> instantFromJson(const QJsonValue &value)
{
    if (!value.isString()) {
        return std::nullopt;
    }
    // Whatever offset the text carries, the result is converted to UTC, so compared values share
    // one representation.
    auto instant = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!instant.isValid()) {
        return std::nullopt;
    }
    return instant.toUTC();
}

using InstantMaker = icalproperty *(*)(icaltimetype);
using InstantGetter = icaltimetype (*)(const icalproperty *);

// Whole-second instants fit the standard property. Only a fractional second gets the exact value:
// 1500 ms leaves 500 ≠ 0. A negative remainder such as -500 counts too.
icalproperty *instantProperty(InstantMaker make, const QDateTime &instant)
{
    auto *p = make(utcTime(instant));
    if (instant.toMSecsSinceEpoch() % 1000 != 0) {
        setExact(p, instantJson(instant));
    }
    return p;
}

std::optional<QDateTime> readInstant(icalcomponent *todo, icalproperty_kind kind, InstantGetter get, InstantMaker make)
{
    // Only the first property of the kind is read; duplicates written by other apps are ignored
    // here.
    auto *p = first(todo, kind);
    if (!p) {
        return std::nullopt;
    }
    const auto standard = instantOf(get(p), p);
    if (!standard) {
        return std::nullopt;
    }
    // The check rewrites as instantProperty does, without the exact parameter, so it matches
    // standardForm exactly when the stored time is the floored second of the exact instant.
    return exactOr<QDateTime>(
        p, *standard, instantFromJson, [make](const QDateTime &instant) { return make(utcTime(instant)); });
}

void writeInstant(
    icalcomponent *todo, icalproperty_kind kind, InstantMaker make, const std::optional<QDateTime> &instant)
{
    // All properties of the kind are replaced with one new one; unlike dates and text, no
    // parameters another app set on them are kept.
    removeProperties(todo, kind);
    if (instant) {
        icalcomponent_add_property(todo, instantProperty(make, *instant));
    }
}

// ---- date components --------------------------------------------------------------------------

bool representable(const DateComponents &c)
{
    // Year, month and day are required, the year within 1 to 9999, and an era, when given, must be
    // 1. Missing hour, minute or second count as 0 for the time check.
    if (!c.year || !c.month || !c.day || *c.year < 1 || *c.year > 9999 || (c.era && *c.era != 1)) {
        return false;
    }
    if (!QDate(*c.year, *c.month, *c.day).isValid()) {
        return false;
    }
    return QTime(c.hour.value_or(0), c.minute.value_or(0), c.second.value_or(0)).isValid();
}

// Only fields that are set become keys, so componentsFromJson restores unset fields as nullopt.
QJsonValue componentsJson(const DateComponents &c)
{
    QJsonObject object;
    const auto put = [&object](const char *key, const std::optional<int> &value) {
        if (value) {
            object.insert(QLatin1String(key), *value);
        }
    };
    put("era", c.era);
    put("year", c.year);
    put("month", c.month);
    put("day", c.day);
    put("hour", c.hour);
    put("minute", c.minute);
    put("second", c.second);
    if (c.timeZone) {
        object.insert(u"zone"_s, *c.timeZone);
    }
    return object;
}

std::optional<DateComponents> componentsFromJson(const QJsonValue &value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const auto object = value.toObject();
    DateComponents c;
    bool ok = true;
    const auto get = [&](const char *key, std::optional<int> &field) {
        const auto v = object.value(QLatin1String(key));
        if (v.isUndefined()) {
            return;
        }
        // A present value that is not a whole number (or not a number at all) invalidates the
        // whole object, rather than just dropping that field.
        if (!v.isDouble() || v.toDouble() != std::floor(v.toDouble())) {
            ok = false;
            return;
        }
        field = v.toInt();
    };
    get("era", c.era);
    get("year", c.year);
    get("month", c.month);
    get("day", c.day);
    get("hour", c.hour);
    get("minute", c.minute);
    get("second", c.second);
    const auto zone = object.value(u"zone"_s);
    if (zone.isString()) {
        c.timeZone = zone.toString();
    } else if (!zone.isUndefined()) {
        ok = false;
    }
    // Also requires a representable date, so an exact value that decodes always yields something
    // standardDate can write.
    if (!ok || !representable(c)) {
        return std::nullopt;
    }
    return c;
}

using DateMaker = icalproperty *(*)(icaltimetype);
using DateGetter = icaltimetype (*)(const icalproperty *);

// The standard property for `c`: a date, a floating time, a time in a zone the library knows, or
// UTC. A zone on a date, or one the library does not know, shows only in the exact value.
icalproperty *standardDate(DateMaker make, const DateComponents &c)
{
    // Starts from the null time so unset fields such as the zone pointer start cleared; the caller
    // guarantees year, month and day are set.
    icaltimetype time = icaltime_null_time();
    time.year = *c.year;
    time.month = *c.month;
    time.day = *c.day;
    const bool timed = c.hasTimeOfDay();
    time.is_date = timed ? 0 : 1;
    QByteArray tzid;
    // A date without time of day drops any zone. E.g. 09:00 in a zone libical lacks becomes a
    // floating 09:00, and its zone survives only in the exact value writeDate adds.
    if (timed) {
        time.hour = c.hour.value_or(0);
        time.minute = c.minute.value_or(0);
        time.second = c.second.value_or(0);
        // An unset zone compares unequal to "UTC" and is left floating; "UTC" uses libical's UTC
        // zone instead of a TZID parameter.
        if (c.timeZone == u"UTC"_s) {
            time.zone = icaltimezone_get_utc_timezone();
        } else if (c.timeZone && icaltimezone_get_builtin_timezone(c.timeZone->toUtf8().constData())) {
            tzid = c.timeZone->toUtf8();
        }
    }
    // The TZID parameter is added after creating the property, since the time itself carries no
    // zone for it.
    auto *p = make(time);
    if (!tzid.isEmpty()) {
        icalproperty_add_parameter(p, icalparameter_new_tzid(tzid.constData()));
    }
    return p;
}

std::optional<DateComponents> standardComponents(icalproperty *p, DateGetter get)
{
    // A null time (no readable value) gives no components at all.
    const icaltimetype time = get(p);
    if (icaltime_is_null_time(time)) {
        return std::nullopt;
    }
    DateComponents c;
    // The standard reading always sets era 1, since iCalendar has no other era.
    c.era = 1;
    c.year = time.year;
    c.month = time.month;
    c.day = time.day;
    if (!time.is_date) {
        c.hour = time.hour;
        c.minute = time.minute;
        c.second = time.second;
        if (icaltime_is_utc(time)) {
            c.timeZone = u"UTC"_s;
        }
    }
    // A TZID also names the zone of a date value, and of a floating time written by another app,
    // through zoneId.
    if (!c.timeZone) {
        if (const char *tzid = icalproperty_get_parameter_as_string(p, "TZID")) {
            c.timeZone = ICalendarMapping::zoneId(tzid);
        }
    }
    return c;
}

std::optional<DateComponents> readDate(icalcomponent *todo, icalproperty_kind kind, DateGetter get, DateMaker make)
{
    // Only the first property of the kind counts; with no property or no readable value the date
    // is absent.
    auto *p = first(todo, kind);
    if (!p) {
        return std::nullopt;
    }
    const auto standard = standardComponents(p, get);
    if (!standard) {
        return std::nullopt;
    }
    // The check writes through standardDate, which writeDate also uses, so an exact value written
    // here is recognised again until another app changes the date.
    return exactOr<DateComponents>(
        p, *standard, componentsFromJson, [make](const DateComponents &c) { return standardDate(make, c); });
}

void writeDate(
    icalcomponent *todo, icalproperty_kind kind, DateGetter get, DateMaker make, const std::optional<DateComponents> &c)
{
    // An absent date removes every property of the kind, parameters and all.
    if (!c) {
        removeProperties(todo, kind);
        return;
    }
    auto *p = standardDate(make, *c);
    // Any difference from the standard reading gets the exact value. A wanted date without era, or
    // with an hour but no minute, reads back with era 1 and minute 0, so it keeps the exact JSON.
    if (standardComponents(p, get) != c) {
        setExact(p, componentsJson(*c));
    }
    // putInPlace keeps the old property's position and foreign parameters, replacing only value,
    // TZID, VALUE, RELATED and the exact value.
    putInPlace(todo, p);
}

// The instant a timed date names: in its zone, or (floating) in the zone of this computer.
std::optional<QDateTime> instantOf(const DateComponents &c)
{
    // A date without time of day, or with a day part missing, names no instant.
    if (!c.hasTimeOfDay() || !c.year || !c.month || !c.day) {
        return std::nullopt;
    }
    const QDate date(*c.year, *c.month, *c.day);
    const QTime clock(c.hour.value_or(0), c.minute.value_or(0), c.second.value_or(0));
    // An unknown zone id gives an invalid zone and so no instant, rather than a guess.
    const QTimeZone zone = c.timeZone ? qtZone(*c.timeZone) : QTimeZone::systemTimeZone();
    if (!date.isValid() || !clock.isValid() || !zone.isValid()) {
        return std::nullopt;
    }
    return QDateTime(date, clock, zone);
}

// Whether writing `wanted` over `current` would change nothing but the zone the same instant is
// told in. The service knows no zones: a date it sends back is told in this computer's, and the
// zone another app chose stays.
bool sameDate(const std::optional<DateComponents> &current, const std::optional<DateComponents> &wanted)
{
    // Equal values, including both absent, need no write.
    if (current == wanted) {
        return true;
    }
    if (!current || !wanted) {
        return false;
    }
    // Example: a stored 09:00 UTC and a wanted 10:00 in a zone one hour ahead of UTC name the same
    // instant. The result is true, so nothing is written and the stored zone stays. Dates without
    // time never reach this point as equal, since both instants are absent.
    const auto a = instantOf(*current);
    const auto b = instantOf(*wanted);
    return a && b && *a == *b;
}

// ---- recurrence -------------------------------------------------------------------------------

// A date's wall-clock time in `zone` (a date: its day at 00:00), read as if it were UTC, so that
// two of them differ by what a calendar shows, whatever daylight saving does in between.
std::optional<QDateTime> wallClock(const DateComponents &c, const QTimeZone &zone)
{
    // Returns nothing unless year, month and day are set.
    if (!c.year || !c.month || !c.day) {
        return std::nullopt;
    }
    if (!c.hasTimeOfDay()) {
        return QDateTime(QDate(*c.year, *c.month, *c.day), QTime(0, 0), QTimeZone::utc());
    }
    // Example: 09:00 in one zone on both sides of a daylight-saving change reads as 09:00 both
    // times, so the two differ by whole days although the real instants differ by an hour more or
    // less.
    const auto at = instantOf(c);
    if (!at) {
        return std::nullopt;
    }
    const auto local = at->toTimeZone(zone);
    return QDateTime(local.date(), local.time(), QTimeZone::utc());
}

// The zone a timed date is told in: its own, UTC, or (floating) this computer's.
QTimeZone zoneOf(const std::optional<DateComponents> &c)
{
    // An unset zone or one Qt does not know gives this computer's zone.
    if (c && c->timeZone) {
        if (const auto zone = qtZone(*c->timeZone); zone.isValid()) {
            return zone;
        }
    }
    return QTimeZone::systemTimeZone();
}

// Whether `to` is an occurrence of the series that the to-do's first rule makes from `from`: a
// series completed up to a later occurrence has moved along its own occurrences, not off them.
bool onSeries(icalcomponent *todo, const DateComponents &from, const DateComponents &to)
{
    // Only the first RRULE is consulted; the caller has checked that one exists and that `from`
    // has year, month and day.
    icalrecurrencetype rule = icalproperty_get_rrule(first(todo, ICAL_RRULE_PROPERTY));
    // Count and until are cleared so that a target past the end of the series still counts as one
    // of its occurrences.
    rule.count = 0;
    rule.until = icaltime_null_time();
    icaltimetype start = icaltime_null_time();
    start.year = *from.year;
    start.month = *from.month;
    start.day = *from.day;
    // The start is a floating time in `from`'s wall clock, and the target is `to`'s wall clock in
    // `from`'s zone (this computer's for a date). That way occurrences and target are compared as
    // calendar readings.
    start.is_date = from.hasTimeOfDay() ? 0 : 1;
    QTimeZone zone = QTimeZone::systemTimeZone();
    if (from.hasTimeOfDay()) {
        start.hour = from.hour.value_or(0);
        start.minute = from.minute.value_or(0);
        start.second = from.second.value_or(0);
        zone = zoneOf(from);
    }
    const auto target = wallClock(to, zone);
    if (!target) {
        return false;
    }
    // The cap bounds the walk for a target far ahead or a rule whose occurrences step past it
    // without ever landing on it.
    constexpr int kMaxOccurrences = 100'000;
    icalrecur_iterator *occurrences = icalrecur_iterator_new(rule, start);
    if (!occurrences) {
        return false;
    }
    bool found = false;
    // Occurrences arrive in order, so the first one at or after the target decides. Example: daily
    // from 1 March 09:00, a target of 4 March 09:00 is found, but 4 March 10:00 meets 5 March
    // 09:00 first and is not.
    for (int i = 0; i < kMaxOccurrences; ++i) {
        const icaltimetype at = icalrecur_iterator_next(occurrences);
        // A null time means the rule has no further occurrences.
        if (icaltime_is_null_time(at)) {
            break;
        }
        const QDateTime wall(QDate(at.year, at.month, at.day),
            at.is_date ? QTime(0, 0) : QTime(at.hour, at.minute, qMin(at.second, 59)), QTimeZone::utc());
        if (wall >= *target) {
            found = wall == *target;
            break;
        }
    }
    icalrecur_iterator_free(occurrences);
    return found;
}

// The occurrences a series leaves out (EXDATE) name occurrences of its start; when the start
// moves off them, they move with it by the same wall-clock span, each told as it was (UTC, its
// zone, a date), so that they go on naming the same occurrences of the moved series.
bool moveExceptions(
    icalcomponent *todo, const std::optional<DateComponents> &from, const std::optional<DateComponents> &to)
{
    // Returns whether any EXDATE changed, which update counts as a change; nothing moves without
    // both anchors or without a rule.
    if (!from || !to || !first(todo, ICAL_RRULE_PROPERTY)) {
        return false;
    }
    const QTimeZone zone = zoneOf(to);
    const auto before = wallClock(*from, zone);
    const auto after = wallClock(*to, zone);
    // An unchanged wall clock, or a new start that is itself an occurrence of the old series,
    // leaves the exceptions where they are.
    if (!before || !after || *before == *after || onSeries(todo, *from, *to)) {
        return false;
    }
    // Example: a start moved from 1 March 09:00 to 3 March 10:00 gives 2 × 86400 + 3600 = 176400
    // seconds of wall clock for every exception.
    const qint64 span = before->secsTo(*after);
    bool moved = false;
    for (auto *p : properties(todo, ICAL_EXDATE_PROPERTY)) {
        icaltimetype time = icalproperty_get_exdate(p);
        if (icaltime_is_null_time(time) || !icaltime_is_valid_time(time)) {
            continue;
        }
        // A date-valued exception moves from its midnight by the span, so it changes day only as
        // far as the span crosses midnight: 176400 s moves it two days.
        if (time.is_date) {
            const QDateTime day(QDate(time.year, time.month, time.day), QTime(0, 0), QTimeZone::utc());
            const QDate shifted = day.addSecs(span).date();
            time.year = shifted.year();
            time.month = shifted.month();
            time.day = shifted.day();
            icalproperty_set_exdate(p, time);
            moved = true;
            continue;
        }
        const bool utc = icaltime_is_utc(time);
        const char *tzid = icalproperty_get_parameter_as_string(p, "TZID");
        // Each exception keeps its own form: UTC, its TZID's zone via zoneId, or this computer's
        // zone when floating.
        const QTimeZone own
            = utc ? QTimeZone::utc() : (tzid ? qtZone(ICalendarMapping::zoneId(tzid)) : QTimeZone::systemTimeZone());
        // An exception whose zone Qt does not know is left unmoved.
        if (!own.isValid()) {
            continue;
        }
        const QDateTime at(
            QDate(time.year, time.month, time.day), QTime(time.hour, time.minute, qMin(time.second, 59)), own);
        // The shift is done on the series zone's wall clock and the result converted back to the
        // exception's own zone. Its TZID and UTC flag stay as they were.
        const QDateTime wall = at.toTimeZone(zone);
        const QDateTime shifted = QDateTime(wall.date(), wall.time(), QTimeZone::utc()).addSecs(span);
        const QDateTime there = QDateTime(shifted.date(), shifted.time(), zone).toTimeZone(own);
        // An instant that cannot be formed (such as a wall-clock time skipped by a daylight-saving
        // change) leaves the exception unmoved.
        if (!there.isValid()) {
            continue;
        }
        time.year = there.date().year();
        time.month = there.date().month();
        time.day = there.date().day();
        time.hour = there.time().hour();
        time.minute = there.time().minute();
        time.second = there.time().second();
        icalproperty_set_exdate(p, time);
        moved = true;
    }
    return moved;
}

// An absent list becomes Undefined, which QJsonObject would not store as a key.
QJsonValue intsJson(const std::optional<std::vector<int>> &values)
{
    if (!values) {
        return QJsonValue::Undefined;
    }
    QJsonArray array;
    for (int v : *values) {
        array.append(v);
    }
    return array;
}

QJsonValue ruleJson(const RecurrenceRule &rule)
{
    // Frequency is stored as the enum's integer; ruleFromJson accepts only 0 to 3 back.
    QJsonObject object {{u"frequency"_s, int(rule.frequency)}, {u"interval"_s, rule.interval},
        {u"firstDayOfTheWeek"_s, rule.firstDayOfTheWeek}};
    if (rule.daysOfTheWeek) {
        QJsonArray days;
        for (const auto &day : *rule.daysOfTheWeek) {
            // Each weekday entry is a two-element array of weekday and week number.
            days.append(QJsonArray {day.dayOfTheWeek, day.weekNumber});
        }
        object.insert(u"daysOfTheWeek"_s, days);
    }
    const auto put = [&object](const QString &key, const std::optional<std::vector<int>> &values) {
        if (values) {
            object.insert(key, intsJson(values));
        }
    };
    put(u"daysOfTheMonth"_s, rule.daysOfTheMonth);
    put(u"monthsOfTheYear"_s, rule.monthsOfTheYear);
    put(u"weeksOfTheYear"_s, rule.weeksOfTheYear);
    put(u"daysOfTheYear"_s, rule.daysOfTheYear);
    put(u"setPositions"_s, rule.setPositions);
    // An end date takes precedence; otherwise the count is stored.
    if (rule.end) {
        if (rule.end->endDate) {
            object.insert(u"endDate"_s, instantJson(*rule.end->endDate));
        } else {
            object.insert(u"occurrenceCount"_s, rule.end->occurrenceCount);
        }
    }
    return object;
}

bool isInt(const QJsonValue &v)
{
    // Whole numbers below 1e9 in magnitude, so the later toInt cannot overflow an int.
    return v.isDouble() && v.toDouble() == std::floor(v.toDouble()) && std::abs(v.toDouble()) < 1e9;
}

std::optional<RecurrenceRule> ruleFromJson(const QJsonValue &value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const auto object = value.toObject();
    RecurrenceRule rule;
    const auto frequency = object.value(u"frequency"_s);
    // Frequency, interval and first day of the week are required. A missing or non-integer one, or
    // a frequency outside 0 to 3, rejects the rule.
    if (!isInt(frequency) || frequency.toInt() < 0 || frequency.toInt() > 3 || !isInt(object.value(u"interval"_s))
        || !isInt(object.value(u"firstDayOfTheWeek"_s))) {
        return std::nullopt;
    }
    rule.frequency = RecurrenceRule::Frequency(frequency.toInt());
    rule.interval = object.value(u"interval"_s).toInt();
    rule.firstDayOfTheWeek = object.value(u"firstDayOfTheWeek"_s).toInt();
    bool ok = true;
    // A key that is not an array is ignored; an entry that is not a pair of integers rejects the
    // whole rule, since a non-array entry reads as an empty array.
    if (const auto days = object.value(u"daysOfTheWeek"_s); days.isArray()) {
        rule.daysOfTheWeek.emplace();
        for (const auto &entry : days.toArray()) {
            const auto pair = entry.toArray();
            if (pair.size() != 2 || !isInt(pair[0]) || !isInt(pair[1])) {
                ok = false;
                break;
            }
            rule.daysOfTheWeek->push_back(RecurrenceDayOfWeek {pair[0].toInt(), pair[1].toInt()});
        }
    }
    // A missing key leaves the list absent; a non-array value or any non-integer entry rejects the
    // rule.
    const auto get = [&](const QString &key, std::optional<std::vector<int>> &field) {
        const auto v = object.value(key);
        if (v.isUndefined()) {
            return;
        }
        if (!v.isArray()) {
            ok = false;
            return;
        }
        field.emplace();
        for (const auto &entry : v.toArray()) {
            if (!isInt(entry)) {
                ok = false;
                return;
            }
            field->push_back(entry.toInt());
        }
    };
    get(u"daysOfTheMonth"_s, rule.daysOfTheMonth);
    get(u"monthsOfTheYear"_s, rule.monthsOfTheYear);
    get(u"weeksOfTheYear"_s, rule.weeksOfTheYear);
    get(u"daysOfTheYear"_s, rule.daysOfTheYear);
    get(u"setPositions"_s, rule.setPositions);
    // An end date wins when both keys are present; a malformed end date or count rejects the rule
    // at once.
    if (const auto end = object.value(u"endDate"_s); !end.isUndefined()) {
        const auto date = instantFromJson(end);
        if (!date) {
            return std::nullopt;
        }
        rule.end = RecurrenceEnd::byDate(*date);
    } else if (const auto count = object.value(u"occurrenceCount"_s); !count.isUndefined()) {
        if (!isInt(count)) {
            return std::nullopt;
        }
        rule.end = RecurrenceEnd::byCount(count.toInt());
    }
    if (!ok) {
        return std::nullopt;
    }
    return rule;
}

// Copies the values the library can hold (nonzero, magnitude at most `high`, positive only when
// `signedValues` is false) into an ICAL_RECURRENCE_ARRAY_MAX-terminated array.
template <std::size_t N>
void fill(short (&target)[N], const std::optional<std::vector<int>> &values, int high, bool signedValues = true)
{
    // One slot is kept for the terminator; zero, out-of-range or (when unsigned) negative values
    // are dropped silently. E.g. months {0, 3, 13, -2} with high 12 keep only 3.
    std::size_t n = 0;
    if (values) {
        for (int v : *values) {
            if (n + 1 < N && v != 0 && std::abs(v) <= high && (signedValues || v > 0)) {
                target[n++] = short(v);
            }
        }
    }
    target[n] = ICAL_RECURRENCE_ARRAY_MAX;
}

// An empty list reads as absent. A wanted rule with an empty list therefore differs from its
// standard reading, and writeRules keeps it in the exact value.
template <std::size_t N> std::optional<std::vector<int>> listOf(const short (&source)[N])
{
    std::vector<int> values;
    for (std::size_t i = 0; i < N && source[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
        values.push_back(source[i]);
    }
    if (values.empty()) {
        return std::nullopt;
    }
    return values;
}

icalrecurrencetype standardRule(const RecurrenceRule &rule)
{
    icalrecurrencetype r;
    // Clearing sets every field and by-array to the library's empty state before the rule's values
    // go in.
    icalrecurrencetype_clear(&r);
    switch (rule.frequency) {
    case RecurrenceRule::Frequency::Daily:
        r.freq = ICAL_DAILY_RECURRENCE;
        break;
    case RecurrenceRule::Frequency::Weekly:
        r.freq = ICAL_WEEKLY_RECURRENCE;
        break;
    case RecurrenceRule::Frequency::Monthly:
        r.freq = ICAL_MONTHLY_RECURRENCE;
        break;
    case RecurrenceRule::Frequency::Yearly:
        r.freq = ICAL_YEARLY_RECURRENCE;
        break;
    }
    // The interval is clamped into libical's short range, 1 to 32767: 0 becomes 1 and 40000
    // becomes 32767, and the unclamped rule then keeps its exact value.
    r.interval = short(qBound(1, rule.interval, 32767));
    std::size_t n = 0;
    if (rule.daysOfTheWeek) {
        for (const auto &day : *rule.daysOfTheWeek) {
            // Only weekdays 1 to 7 and positions up to 53 either way are kept. Example: weekday 2
            // with week -1 gives magnitude 2 + 8 × 1 = 10, stored as -10.
            if (n + 1 < ICAL_BY_DAY_SIZE && day.dayOfTheWeek >= 1 && day.dayOfTheWeek <= 7
                && std::abs(day.weekNumber) <= 53) {
                // libical's encoding: the weekday plus eight times the position, signed like it.
                const int magnitude = day.dayOfTheWeek + 8 * std::abs(day.weekNumber);
                r.by_day[n++] = short(day.weekNumber < 0 ? -magnitude : magnitude);
            }
        }
    }
    r.by_day[n] = ICAL_RECURRENCE_ARRAY_MAX;
    fill(r.by_month_day, rule.daysOfTheMonth, 31);
    fill(r.by_month, rule.monthsOfTheYear, 12, false);
    fill(r.by_week_no, rule.weeksOfTheYear, 53);
    fill(r.by_year_day, rule.daysOfTheYear, 366);
    fill(r.by_set_pos, rule.setPositions, 366);
    // Outside 1 to 7 the library's default week start is left.
    if (rule.firstDayOfTheWeek >= 1 && rule.firstDayOfTheWeek <= 7) {
        r.week_start = icalrecurrencetype_weekday(rule.firstDayOfTheWeek);
    }
    // An end date wins over a count; a count of zero or less sets no end.
    if (rule.end && rule.end->endDate) {
        r.until = utcTime(*rule.end->endDate);
    } else if (rule.end && rule.end->occurrenceCount > 0) {
        r.count = rule.end->occurrenceCount;
    }
    return r;
}

// Through the library's text and back: how it stores the rule (days sorted, default week start
// left out), so that a rule is compared the way it will be read.
QByteArray normalisedRuleText(icalrecurrencetype rule)
{
    // Each _r string is freed after use; a null result is treated as empty text.
    char *written = icalrecurrencetype_as_string_r(&rule);
    icalrecurrencetype parsed = icalrecurrencetype_from_string(written ? written : "");
    free(written);
    char *again = icalrecurrencetype_as_string_r(&parsed);
    QByteArray result(again ? again : "");
    free(again);
    return result;
}

icalproperty *standardRuleProperty(const RecurrenceRule &rule)
{
    // Building the property from the normalised text means it holds exactly what reading it back
    // gives. That makes the comparisons in writeRules and exactOr line up with what will be read.
    icalrecurrencetype r = icalrecurrencetype_from_string(normalisedRuleText(standardRule(rule)).constData());
    return icalproperty_new_rrule(r);
}

// A rule as the library holds it; absent for frequencies a reminder cannot repeat at.
std::optional<RecurrenceRule> standardRuleOf(icalproperty *p)
{
    // Any frequency other than the four a reminder supports yields no rule.
    const icalrecurrencetype r = icalproperty_get_rrule(p);
    RecurrenceRule rule;
    switch (r.freq) {
    case ICAL_DAILY_RECURRENCE:
        rule.frequency = RecurrenceRule::Frequency::Daily;
        break;
    case ICAL_WEEKLY_RECURRENCE:
        rule.frequency = RecurrenceRule::Frequency::Weekly;
        break;
    case ICAL_MONTHLY_RECURRENCE:
        rule.frequency = RecurrenceRule::Frequency::Monthly;
        break;
    case ICAL_YEARLY_RECURRENCE:
        rule.frequency = RecurrenceRule::Frequency::Yearly;
        break;
    default:
        return std::nullopt;
    }
    // An interval of zero or less reads as 1.
    rule.interval = qMax<int>(1, r.interval);
    std::vector<RecurrenceDayOfWeek> days;
    // Weekday entries are read up to the terminator or the array's end and decoded with libical's
    // own functions.
    for (std::size_t i = 0; i < ICAL_BY_DAY_SIZE && r.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
        days.push_back(RecurrenceDayOfWeek {
            int(icalrecurrencetype_day_day_of_week(r.by_day[i])), icalrecurrencetype_day_position(r.by_day[i])});
    }
    if (!days.empty()) {
        rule.daysOfTheWeek = days;
    }
    rule.daysOfTheMonth = listOf(r.by_month_day);
    rule.monthsOfTheYear = listOf(r.by_month);
    rule.weeksOfTheYear = listOf(r.by_week_no);
    rule.daysOfTheYear = listOf(r.by_year_day);
    rule.setPositions = listOf(r.by_set_pos);
    // Monday and "no weekday" leave firstDayOfTheWeek as RecurrenceRule default-constructs it; any
    // other weekday is taken as the library's enum value.
    if (r.week_start != ICAL_MONDAY_WEEKDAY && r.week_start != ICAL_NO_WEEKDAY) {
        rule.firstDayOfTheWeek = int(r.week_start);
    }
    // An until is read as an instant without a property, so a floating one is taken as UTC; an
    // unreadable until gives no end. A count is used only without an until.
    if (!icaltime_is_null_time(r.until)) {
        if (const auto until = instantOf(r.until, nullptr)) {
            rule.end = RecurrenceEnd::byDate(*until);
        }
    } else if (r.count > 0) {
        rule.end = RecurrenceEnd::byCount(r.count);
    }
    return rule;
}

std::optional<RecurrenceRule> readRule(icalproperty *p)
{
    // A rule at an unsupported frequency is dropped, even if it carries an exact value.
    const auto standard = standardRuleOf(p);
    if (!standard) {
        return std::nullopt;
    }
    // The library's own text of the stored rule is what a rewrite is compared with.
    return exactOr<RecurrenceRule>(p, *standard, ruleFromJson, standardRuleProperty);
}

// Every RRULE property is read, each with its own exact value, followed by the X- rules in stored
// order; X- rules that do not parse or decode are skipped.
std::vector<RecurrenceRule> readRules(icalcomponent *todo)
{
    std::vector<RecurrenceRule> rules;
    for (auto *p : properties(todo, ICAL_RRULE_PROPERTY)) {
        if (auto rule = readRule(p)) {
            rules.push_back(*rule);
        }
    }
    for (auto *p : xProperties(todo, kMoreRules)) {
        const auto json = parseJson(QByteArray(icalproperty_get_x(p)));
        if (auto rule = json ? ruleFromJson(*json) : std::nullopt) {
            rules.push_back(*rule);
        }
    }
    return rules;
}

// An empty list removes every RRULE; otherwise putInPlace replaces them with one. The X- rules are
// always dropped and rewritten.
void writeRules(icalcomponent *todo, const std::vector<RecurrenceRule> &rules)
{
    if (rules.empty()) {
        removeProperties(todo, ICAL_RRULE_PROPERTY);
    }
    removeX(todo, kMoreRules);
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (i == 0) {
            auto *p = standardRuleProperty(rules[0]);
            // The exact value is added only when the library cannot hold the first rule as given.
            if (standardRuleOf(p) != rules[0]) {
                setExact(p, ruleJson(rules[0]));
            }
            putInPlace(todo, p);
        } else {
            addX(todo, kMoreRules, compactJson(ruleJson(rules[i])));
        }
    }
}

// ---- alarms -----------------------------------------------------------------------------------

QJsonValue alarmJson(const ReminderAlarm &alarm)
{
    // The offset is always written; readers require it.
    QJsonObject object {{u"offset"_s, alarm.relativeOffset}};
    if (alarm.absoluteDate) {
        object.insert(u"date"_s, instantJson(*alarm.absoluteDate));
    }
    if (alarm.proximity != ReminderAlarm::Proximity::None) {
        object.insert(u"proximity"_s, alarm.proximity == ReminderAlarm::Proximity::Enter ? u"enter"_s : u"leave"_s);
    }
    if (const auto &place = alarm.structuredLocation) {
        QJsonObject location {{u"radius"_s, place->radius}};
        if (place->title) {
            location.insert(u"title"_s, *place->title);
        }
        if (place->geoLocation) {
            location.insert(u"latitude"_s, place->geoLocation->latitude);
            location.insert(u"longitude"_s, place->geoLocation->longitude);
        }
        object.insert(u"location"_s, location);
    }
    return object;
}

std::optional<ReminderAlarm> alarmFromJson(const QJsonValue &value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const auto object = value.toObject();
    ReminderAlarm alarm;
    // A missing or non-number offset rejects the alarm.
    if (!object.value(u"offset"_s).isDouble()) {
        return std::nullopt;
    }
    alarm.relativeOffset = object.value(u"offset"_s).toDouble();
    if (const auto date = object.value(u"date"_s); !date.isUndefined()) {
        alarm.absoluteDate = instantFromJson(date);
        if (!alarm.absoluteDate) {
            return std::nullopt;
        }
    }
    // A missing or unknown proximity reads as None.
    const auto proximity = object.value(u"proximity"_s).toString();
    alarm.proximity = proximity == u"enter"_s ? ReminderAlarm::Proximity::Enter
        : proximity == u"leave"_s             ? ReminderAlarm::Proximity::Leave
                                              : ReminderAlarm::Proximity::None;
    if (const auto location = object.value(u"location"_s); location.isObject()) {
        const auto place = location.toObject();
        StructuredLocation structured;
        // A missing radius reads as 0; coordinates are kept only when both are numbers.
        structured.radius = place.value(u"radius"_s).toDouble();
        if (place.value(u"title"_s).isString()) {
            structured.title = place.value(u"title"_s).toString();
        }
        if (place.value(u"latitude"_s).isDouble() && place.value(u"longitude"_s).isDouble()) {
            structured.geoLocation = StructuredLocation::Coordinate {
                place.value(u"latitude"_s).toDouble(), place.value(u"longitude"_s).toDouble()};
        }
        alarm.structuredLocation = structured;
    }
    return alarm;
}

// An absolute date becomes a UTC DATE-TIME trigger with a null duration and VALUE=DATE-TIME.
icalproperty *standardTrigger(const ReminderAlarm &alarm)
{
    icaltriggertype trigger;
    if (alarm.absoluteDate) {
        trigger.time = utcTime(*alarm.absoluteDate);
        trigger.duration = icaldurationtype_null_duration();
        auto *p = icalproperty_new_trigger(trigger);
        icalproperty_add_parameter(p, icalparameter_new_value(ICAL_VALUE_DATETIME));
        return p;
    }
    // Offsets count from the due date, as the reminder's do.
    trigger = icaltriggertype_from_int(int(std::trunc(alarm.relativeOffset)));
    auto *p = icalproperty_new_trigger(trigger);
    icalproperty_add_parameter(p, icalparameter_new_related(ICAL_RELATED_END));
    return p;
}

std::optional<ReminderAlarm> standardAlarm(icalproperty *trigger)
{
    // A trigger with a time reads as an absolute alarm, told through its TZID; one with no time
    // reads as an offset in seconds.
    const icaltriggertype value = icalproperty_get_trigger(trigger);
    if (!icaltime_is_null_time(value.time)) {
        const auto date = instantOf(value.time, trigger);
        if (!date) {
            return std::nullopt;
        }
        return ReminderAlarm::atDate(*date);
    }
    return ReminderAlarm::atOffset(icaldurationtype_as_int(value.duration));
}

std::optional<std::vector<ReminderAlarm>> readAlarms(icalcomponent *todo)
{
    // Plain alarms come from VALARMs in their order; a VALARM without a readable trigger is
    // skipped.
    std::vector<ReminderAlarm> plain;
    for (auto *valarm = icalcomponent_get_first_component(todo, ICAL_VALARM_COMPONENT); valarm;
         valarm = icalcomponent_get_next_component(todo, ICAL_VALARM_COMPONENT)) {
        auto *trigger = first(valarm, ICAL_TRIGGER_PROPERTY);
        if (!trigger) {
            continue;
        }
        if (const auto standard = standardAlarm(trigger)) {
            plain.push_back(exactOr<ReminderAlarm>(trigger, *standard, alarmFromJson, standardTrigger));
        }
    }
    std::vector<std::pair<qsizetype, ReminderAlarm>> placed;
    for (auto *p : xProperties(todo, kLocationAlarm)) {
        const auto json = parseJson(QByteArray(icalproperty_get_x(p)));
        if (!json || !json->isObject()) {
            continue;
        }
        if (auto alarm = alarmFromJson(json->toObject().value(u"alarm"_s))) {
            // A missing index reads as -1 and so ends up among the unplaced alarms.
            placed.emplace_back(json->toObject().value(u"index"_s).toInteger(-1), *alarm);
        }
    }
    // Nothing at all, without the empty-list marker, means alarms were never set.
    if (plain.empty() && placed.empty()) {
        if (xProperties(todo, kNoAlarms).empty()) {
            return std::nullopt;
        }
        return std::vector<ReminderAlarm> {};
    }
    // Location alarms go back to where they stood; the others fill the gaps in their order.
    const auto total = qsizetype(plain.size()) + qsizetype(placed.size());
    // Example: plain [A, B] and a location alarm L at index 1 make three slots. L takes slot 1,
    // and A and B fill slots 0 and 2, giving [A, L, B].
    std::vector<std::optional<ReminderAlarm>> slots(static_cast<std::size_t>(total));
    std::vector<ReminderAlarm> unplaced;
    for (auto &[index, alarm] : placed) {
        // An index out of range, or one already taken, sends the alarm to the end after the
        // slotted alarms.
        if (index >= 0 && index < total && !slots[std::size_t(index)]) {
            slots[std::size_t(index)] = alarm;
        } else {
            unplaced.push_back(alarm);
        }
    }
    std::size_t next = 0;
    std::vector<ReminderAlarm> result;
    for (auto &slot : slots) {
        if (!slot && next < plain.size()) {
            slot = plain[next++];
        }
        if (slot) {
            result.push_back(*slot);
        }
    }
    result.insert(result.end(), unplaced.begin(), unplaced.end());
    return result;
}

// The alarm a VALARM holds, when it holds one.
std::optional<ReminderAlarm> alarmOf(icalcomponent *valarm)
{
    // Reads one VALARM the way readAlarms reads each, so writeAlarms compares the same values
    // update compared.
    auto *trigger = first(valarm, ICAL_TRIGGER_PROPERTY);
    if (!trigger) {
        return std::nullopt;
    }
    const auto standard = standardAlarm(trigger);
    if (!standard) {
        return std::nullopt;
    }
    return exactOr<ReminderAlarm>(trigger, *standard, alarmFromJson, standardTrigger);
}

void writeAlarms(icalcomponent *todo, const std::optional<std::vector<ReminderAlarm>> &alarms, const QString &title)
{
    // A VALARM that still holds a wanted alarm stays as its app wrote it (its description, its
    // action, its own properties); only the others go, and only new alarms are written anew.
    std::vector<std::pair<icalcomponent *, std::optional<ReminderAlarm>>> old;
    // Every VALARM is detached first and paired with the alarm it holds, if any. From here on this
    // function owns them until they are reattached or freed.
    for (auto *valarm = icalcomponent_get_first_component(todo, ICAL_VALARM_COMPONENT); valarm;
         valarm = icalcomponent_get_next_component(todo, ICAL_VALARM_COMPONENT)) {
        old.emplace_back(valarm, alarmOf(valarm));
    }
    for (auto &[valarm, alarm] : old) {
        icalcomponent_remove_component(todo, valarm);
    }
    // Hands out an old VALARM holding an equal alarm, clearing its slot so each old VALARM is
    // reused at most once.
    const auto reuse = [&old](const ReminderAlarm &alarm) -> icalcomponent * {
        for (auto &[valarm, held] : old) {
            if (valarm && held == alarm) {
                return std::exchange(valarm, nullptr);
            }
        }
        return nullptr;
    };
    // What holds no alarm of ours (no trigger we read) is another app's and goes back.
    const auto freeUnused = [&old, todo] {
        for (auto &[valarm, held] : old) {
            if (valarm && held) {
                icalcomponent_free(valarm);
            } else if (valarm) {
                icalcomponent_add_component(todo, valarm);
            }
        }
    };
    // Both marker kinds are cleared first, so only the markers matching `alarms` end up in the
    // component.
    removeX(todo, kLocationAlarm);
    removeX(todo, kNoAlarms);
    // Alarms never set: our VALARMs go, and VALARMs with no trigger we read go back.
    if (!alarms) {
        freeUnused();
        return;
    }
    if (alarms->empty()) {
        // An empty list is written as the marker so readAlarms returns an empty list, not nullopt.
        addX(todo, kNoAlarms, "TRUE");
        freeUnused();
        return;
    }
    // The index counts all alarms, location ones included, so it is the position readAlarms
    // restores in the whole list.
    for (std::size_t i = 0; i < alarms->size(); ++i) {
        const auto &alarm = (*alarms)[i];
        if (alarm.structuredLocation) {
            // Task apps have no place-based alarm; a VALARM with a made-up trigger would fire.
            addX(todo, kLocationAlarm,
                compactJson(QJsonObject {{u"index"_s, qint64(i)}, {u"alarm"_s, alarmJson(alarm)}}));
            continue;
        }
        // An old VALARM holding an equal alarm goes back unchanged, keeping another app's
        // description, action and other properties.
        if (auto *kept = reuse(alarm)) {
            icalcomponent_add_component(todo, kept);
            continue;
        }
        auto *valarm = icalcomponent_new(ICAL_VALARM_COMPONENT);
        icalcomponent_add_property(valarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
        // DISPLAY alarms carry a description; an empty title falls back to a fixed text.
        icalcomponent_add_property(
            valarm, icalproperty_new_description(title.isEmpty() ? "Reminder" : title.toUtf8().constData()));
        auto *trigger = standardTrigger(alarm);
        // The exact value is added only when the trigger alone reads back differently, such as a
        // fractional offset or a proximity.
        if (standardAlarm(trigger) != alarm) {
            setExact(trigger, alarmJson(alarm));
        }
        icalcomponent_add_property(valarm, trigger);
        icalcomponent_add_component(todo, valarm);
    }
    freeUnused();
}

// ---- plain fields -----------------------------------------------------------------------------

void writeText(icalcomponent *todo, icalproperty_kind kind, icalproperty *(*make)(const char *),
    const std::optional<QString> &value)
{
    // A new value goes into the property where it stands, keeping its parameters (a language,
    // an alternative text) and its place among the others.
    auto *existing = first(todo, kind);
    // An empty text counts like none: it removes the property, so read gives it back as absent.
    if (existing && value && !value->isEmpty()) {
        auto *fresh = make(value->toUtf8().constData());
        // Only the value is replaced; parameters stay, and any further properties of the kind are
        // removed and freed.
        icalproperty_set_value(existing, icalvalue_new_clone(icalproperty_get_value(fresh)));
        icalproperty_free(fresh);
        for (auto *extra : properties(todo, kind)) {
            if (extra != existing) {
                icalcomponent_remove_property(todo, extra);
                icalproperty_free(extra);
            }
        }
        return;
    }
    removeProperties(todo, kind);
    if (value && !value->isEmpty()) {
        icalcomponent_add_property(todo, make(value->toUtf8().constData()));
    }
}

std::optional<QString> readText(icalcomponent *todo, icalproperty_kind kind)
{
    auto *p = first(todo, kind);
    if (!p) {
        return std::nullopt;
    }
    // URL holds a URI value rather than text, so it needs its own getter; a null value reads as
    // absent.
    const char *value
        = kind == ICAL_URL_PROPERTY ? icalproperty_get_url(p) : icalvalue_get_text(icalproperty_get_value(p));
    if (!value) {
        return std::nullopt;
    }
    return QString::fromUtf8(value);
}

std::optional<QString> readX(icalcomponent *todo, const char *name)
{
    // The first X- property of the name wins.
    const auto found = xProperties(todo, name);
    if (found.empty()) {
        return std::nullopt;
    }
    return text(icalproperty_get_x(found.front()));
}

void writeX(icalcomponent *todo, const char *name, const std::optional<QString> &value)
{
    // Absent removes every X- property of the name; an empty text still writes one.
    removeX(todo, name);
    if (value) {
        addX(todo, name, value->toUtf8());
    }
}

bool readCompleted(icalcomponent *todo)
{
    // STATUS decides when present; otherwise a COMPLETED time or a PERCENT-COMPLETE of at least
    // 100 counts as completed.
    if (auto *status = first(todo, ICAL_STATUS_PROPERTY)) {
        return icalproperty_get_status(status) == ICAL_STATUS_COMPLETED;
    }
    auto *percent = first(todo, ICAL_PERCENTCOMPLETE_PROPERTY);
    return first(todo, ICAL_COMPLETED_PROPERTY) || (percent && icalproperty_get_percentcomplete(percent) >= 100);
}

void writeCompletion(icalcomponent *todo, bool completed, const std::optional<QDateTime> &completionDate)
{
    // All three completion properties are rewritten together, so readCompleted agrees with them.
    removeProperties(todo, ICAL_STATUS_PROPERTY);
    removeProperties(todo, ICAL_COMPLETED_PROPERTY);
    removeProperties(todo, ICAL_PERCENTCOMPLETE_PROPERTY);
    if (!completed) {
        // NEEDS-ACTION is written so STATUS decides the reading, even when other completion hints
        // reappear later.
        icalcomponent_add_property(todo, icalproperty_new_status(ICAL_STATUS_NEEDSACTION));
        return;
    }
    icalcomponent_add_property(todo, icalproperty_new_status(ICAL_STATUS_COMPLETED));
    icalcomponent_add_property(todo, icalproperty_new_percentcomplete(100));
    if (completionDate) {
        icalcomponent_add_property(todo, instantProperty(icalproperty_new_completed, *completionDate));
    }
}

// The text as another app wrote it; one that does not read as a URL is no reminder URL (and stays in
// the task, since only changed fields are written back).
std::optional<QString> readUrl(icalcomponent *todo)
{
    auto value = readText(todo, ICAL_URL_PROPERTY);
    // Empty text, or text Reminder::isUrl rejects, reads as no URL.
    if (!value || value->isEmpty() || !Reminder::isUrl(*value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace

QString ICalendarMapping::zoneId(const char *tzid)
{
    // Null or empty gives an empty id.
    if (!tzid || !*tzid) {
        return {};
    }
    // A TZID that is one of the library's built-in location names stays as it is.
    if (icaltimezone_get_builtin_timezone(tzid)) {
        return QString::fromUtf8(tzid);
    }
    // Otherwise a TZID the library resolves to a built-in zone becomes that zone's location name;
    // anything else is returned as written.
    if (auto *zone = icaltimezone_get_builtin_timezone_from_tzid(tzid)) {
        if (const char *location = icaltimezone_get_location(zone)) {
            return QString::fromUtf8(location);
        }
    }
    return QString::fromUtf8(tzid);
}

Reminder ICalendarMapping::read(icalcomponent *todo)
{
    Reminder reminder;
    // The external id falls back to the UID, so update stores it only when the two differ.
    reminder.id = text(icalcomponent_get_uid(todo));
    reminder.externalId = readX(todo, kExternalId).value_or(reminder.id);
    reminder.title = readText(todo, ICAL_SUMMARY_PROPERTY).value_or(QString());
    reminder.notes = readText(todo, ICAL_DESCRIPTION_PROPERTY);
    reminder.url = readUrl(todo);
    reminder.startDateComponents
        = readDate(todo, ICAL_DTSTART_PROPERTY, icalproperty_get_dtstart, icalproperty_new_dtstart);
    reminder.dueDateComponents = readDate(todo, ICAL_DUE_PROPERTY, icalproperty_get_due, icalproperty_new_due);
    reminder.timeZone = readX(todo, kTimeZone);
    if (auto *priority = first(todo, ICAL_PRIORITY_PROPERTY)) {
        const int value = icalproperty_get_priority(priority);
        // A priority outside 0 to 9 reads as 0.
        reminder.priority = value >= 0 && value <= 9 ? value : 0;
    }
    reminder.completed = readCompleted(todo);
    // The completion date is read only for a completed task; update ignores it otherwise to match.
    if (reminder.completed) {
        reminder.completionDate
            = readInstant(todo, ICAL_COMPLETED_PROPERTY, icalproperty_get_completed, icalproperty_new_completed);
    }
    reminder.alarms = readAlarms(todo);
    reminder.recurrenceRules = readRules(todo);
    reminder.creationDate
        = readInstant(todo, ICAL_CREATED_PROPERTY, icalproperty_get_created, icalproperty_new_created);
    reminder.lastModifiedDate
        = readInstant(todo, ICAL_LASTMODIFIED_PROPERTY, icalproperty_get_lastmodified, icalproperty_new_lastmodified);
    return reminder;
}

ICalComponentPtr ICalendarMapping::create(const Reminder &reminder)
{
    // A new VTODO gets the reminder's id as UID, then update writes every field that differs from
    // what read gives for an empty task.
    ICalComponentPtr todo(icalcomponent_new(ICAL_VTODO_COMPONENT));
    icalcomponent_set_uid(todo.get(), reminder.id.toUtf8().constData());
    update(todo.get(), reminder);
    return todo;
}

bool ICalendarMapping::update(icalcomponent *todo, const Reminder &reminder)
{
    // Comparing against read's own reading keeps update from rewriting what would read back
    // unchanged.
    const Reminder current = read(todo);
    bool changed = false;
    const auto whenDifferent = [&changed](bool differs, const std::function<void()> &write) {
        if (differs) {
            write();
            changed = true;
        }
    };
    // An external id equal to the id is not stored, since reading falls back to the id. With no
    // external id and id x, both sides compare as x, so nothing is written.
    const auto externalId
        = reminder.externalId && *reminder.externalId != reminder.id ? reminder.externalId : OptionalText();
    whenDifferent(current.externalId != reminder.externalId.value_or(reminder.id),
        [&] { writeX(todo, kExternalId, externalId); });
    whenDifferent(current.title != reminder.title,
        [&] { writeText(todo, ICAL_SUMMARY_PROPERTY, icalproperty_new_summary, reminder.title); });
    whenDifferent(current.notes != reminder.notes,
        [&] { writeText(todo, ICAL_DESCRIPTION_PROPERTY, icalproperty_new_description, reminder.notes); });
    whenDifferent(
        current.url != reminder.url, [&] { writeText(todo, ICAL_URL_PROPERTY, icalproperty_new_url, reminder.url); });
    // A series runs from its start, or from its due date without one.
    const auto &anchorBefore = current.startDateComponents ? current.startDateComponents : current.dueDateComponents;
    const auto &anchorAfter = reminder.startDateComponents ? reminder.startDateComponents : reminder.dueDateComponents;
    if (!sameDate(anchorBefore, anchorAfter)) {
        // This must run before writeRules, so the rule still in the task decides whether the new
        // anchor is on the old series. It is called first so it runs even when changed is already
        // true.
        changed = moveExceptions(todo, anchorBefore, anchorAfter) || changed;
    }
    whenDifferent(!sameDate(current.startDateComponents, reminder.startDateComponents), [&] {
        writeDate(todo, ICAL_DTSTART_PROPERTY, icalproperty_get_dtstart, icalproperty_new_dtstart,
            reminder.startDateComponents);
    });
    whenDifferent(!sameDate(current.dueDateComponents, reminder.dueDateComponents), [&] {
        writeDate(todo, ICAL_DUE_PROPERTY, icalproperty_get_due, icalproperty_new_due, reminder.dueDateComponents);
    });
    whenDifferent(current.timeZone != reminder.timeZone, [&] { writeX(todo, kTimeZone, reminder.timeZone); });
    // A priority of 0 is written as no PRIORITY property at all.
    whenDifferent(current.priority != reminder.priority, [&] {
        removeProperties(todo, ICAL_PRIORITY_PROPERTY);
        if (reminder.priority != 0) {
            icalcomponent_add_property(todo, icalproperty_new_priority(reminder.priority));
        }
    });
    // A completion date on an uncompleted reminder is dropped, matching read, which does not read
    // one then.
    const auto completionDate = reminder.completed ? reminder.completionDate : std::nullopt;
    whenDifferent(current.completed != reminder.completed || current.completionDate != completionDate,
        [&] { writeCompletion(todo, reminder.completed, completionDate); });
    whenDifferent(current.alarms != reminder.alarms, [&] { writeAlarms(todo, reminder.alarms, reminder.title); });
    whenDifferent(
        current.recurrenceRules != reminder.recurrenceRules, [&] { writeRules(todo, reminder.recurrenceRules); });
    whenDifferent(current.creationDate != reminder.creationDate,
        [&] { writeInstant(todo, ICAL_CREATED_PROPERTY, icalproperty_new_created, reminder.creationDate); });
    whenDifferent(current.lastModifiedDate != reminder.lastModifiedDate, [&] {
        writeInstant(todo, ICAL_LASTMODIFIED_PROPERTY, icalproperty_new_lastmodified, reminder.lastModifiedDate);
    });
    return changed;
}

std::optional<QString> ICalendarMapping::unstorableReason(const Reminder &reminder)
{
    // An absent instant passes; a present one must lie in the years 1 to 9999.
    const auto instant = [](const std::optional<QDateTime> &date) { return !date || representable(*date); };
    // Checks run in a fixed order and the first failure's reason is returned; nullopt means every
    // value fits the properties used.
    if (reminder.startDateComponents && !representable(*reminder.startDateComponents)) {
        return u"the start date is no calendar date"_s;
    }
    if (reminder.dueDateComponents && !representable(*reminder.dueDateComponents)) {
        return u"the due date is no calendar date"_s;
    }
    if (!instant(reminder.completionDate) || !instant(reminder.creationDate) || !instant(reminder.lastModifiedDate)) {
        return u"a date lies outside the years 1 to 9999"_s;
    }
    if (reminder.alarms) {
        for (const auto &alarm : *reminder.alarms) {
            // Offsets must be finite and within about a hundred years, the bound kMaxOffsetSeconds
            // sets.
            if (!instant(alarm.absoluteDate) || !std::isfinite(alarm.relativeOffset)
                || std::abs(alarm.relativeOffset) > kMaxOffsetSeconds) {
                return u"an alarm's date or offset is out of range"_s;
            }
        }
    }
    for (const auto &rule : reminder.recurrenceRules) {
        // Rules ending by count or not at all pass, since an absent end date counts as fine.
        if (rule.end && !instant(rule.end->endDate)) {
            return u"a recurrence ends outside the years 1 to 9999"_s;
        }
    }
    return std::nullopt;
}

} // namespace quorvin
