/*
 * Tests the record codec that maps reminder, list and sync-envelope structs to and from JSON. A
 * valid reminder and a valid envelope are built as Qt objects, changed at one path with edited(),
 * serialized, and passed to decodeJson. checkEdits expects either success or a Decoding error
 * whose description carries the full path, for both the plain text and a copy padded past
 * json_detail::deferElementsFrom. Further tests pin how repeated texts are shared, how a
 * handed-over buffer gives back its pages while it is read, key-order independence, optional and
 * null handling, digest texts, non-finite numbers on encode, and the order in which keys are
 * written.
 */
#include "model/JsonCodec.h"
#include "model/SyncResponseEnvelope.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace quorvin;
using namespace Qt::Literals::StringLiterals;

namespace {

// Every required reminder field is present, plus optional ones of each shape: a date field holding
// text that is no date, an alarm with a location, a recurrence rule whose source_rule_json holds a
// null inside an array, and a raw payload with a null member. Each edit can therefore break
// exactly one thing.
QJsonObject validReminder()
{
    return QJsonDocument::fromJson(R"({
        "local_id": "r1", "title": "T", "fingerprint": "f", "has_due_time": false, "is_completed": false,
        "content_hash": "h", "priority": 3, "tags": ["a"], "due_date": "not a date",
        "alarms": [{"kind": "relative", "relative_offset_seconds": -900,
                    "location": {"title": "Office", "latitude": 31.2, "longitude": 121, "radius_meters": 50}}],
        "recurrence_rule": {"frequency": "monthly", "month_days": [1, 15], "source_rule_json": {"x": [null]}},
        "raw_apple_payload_json": {"k": null, "n": 1}
    })")
        .object();
}

// Two identical reminders in items let errors name items[1] as well as items[0]. deleted_list_ids
// is present but empty.
QJsonObject validEnvelope()
{
    QJsonObject envelope;
    envelope[u"items"_s] = QJsonArray {validReminder(), validReminder()};
    envelope[u"deleted_ids"_s] = QJsonArray {u"d1"_s};
    envelope[u"deleted_list_ids"_s] = QJsonArray();
    envelope[u"lists"_s] = QJsonArray {QJsonObject {{u"list_id"_s, u"L"_s}, {u"list_name"_s, u"N"_s}}};
    envelope[u"next_cursor"_s] = u"42"_s;
    envelope[u"generated_at"_s] = u"2024-05-01T08:30:00.000Z"_s;
    envelope[u"full_snapshot"_s] = false;
    return envelope;
}

// Replaces the value at a dotted path ("items[1].alarms[0].kind"); an undefined value removes it.
QJsonValue edited(const QJsonValue &root, QStringView path, const QJsonValue &value)
{
    // Walks one segment per call and rebuilds each level, since QJsonObject and QJsonArray are
    // values: the edited child is written into a copy and the copy is returned. An empty path
    // means this call's value is the one being replaced.
    if (path.isEmpty()) {
        return value;
    }
    // An index segment. For "[1].alarms[0].kind", index is 1 and rest becomes "alarms[0].kind".
    if (path.startsWith(u'[')) {
        const qsizetype close = path.indexOf(u']');
        const int index = path.mid(1, close - 1).toInt();
        QStringView rest = path.mid(close + 1);
        if (rest.startsWith(u'.')) {
            rest = rest.mid(1);
        }
        QJsonArray array = root.toArray();
        array[index] = edited(array[index], rest, value);
        return array;
    }
    // A key runs up to the next '.' or '['. So "items[1]" gives the key "items" and the rest
    // "[1]", which the next call treats as an index.
    qsizetype end = 0;
    while (end < path.size() && path[end] != u'.' && path[end] != u'[') {
        ++end;
    }
    const QString key = path.left(end).toString();
    QStringView rest = path.mid(end);
    if (rest.startsWith(u'.')) {
        rest = rest.mid(1);
    }
    QJsonObject object = root.toObject();
    // Removal happens only at the last segment. An undefined value for a deeper path is passed
    // down until it reaches its own key.
    if (rest.isEmpty() && value.isUndefined()) {
        object.remove(key);
    } else {
        object[key] = edited(object[key], rest, value);
    }
    return object;
}

// One case for checkEdits: where to change the valid document, what to put there, and the
// description the decoder must give.
struct Edit {
    QString path;
    QJsonValue value; // Undefined: remove the key
    QString error; // empty: decodes
};

template <class T> void checkEdits(const QJsonObject &valid, const QList<Edit> &edits)
{
    for (const Edit &e : edits) {
        // Each case edits a fresh copy of valid, so edits never build on one another.
        const QByteArray text = QJsonDocument(edited(valid, e.path, e.value).toObject()).toJson();
        // Also as a large answer, whose records in arrays are parsed only when they are read.
        for (const QByteArray &form : {text, text + QByteArray(json_detail::deferElementsFrom, ' ')}) {
            try {
                decodeJson<T>(form);
                // Reaching this line means decoding succeeded, which only cases with an empty
                // error allow.
                EXPECT_TRUE(e.error.isEmpty()) << "decoded, wanted " << e.error.toStdString();
            } catch (const JSONCodingError &error) {
                EXPECT_EQ(error.description(), e.error) << e.path.toStdString();
                EXPECT_EQ(error.code(), JSONCodingError::Decoding);
            }
        }
    }
}

// Shorthands for Edit values: removed deletes the key, and null stores a JSON null.
const QJsonValue removed = QJsonValue(QJsonValue::Undefined);
const QJsonValue null = QJsonValue(QJsonValue::Null);

} // namespace

TEST(RecordCodec, ReminderFamilyDecodesStrictly)
{
    // Unknown keys are ignored. Null is accepted for the optional priority and notes, and 2.0 is
    // accepted where an integer is expected. Missing required keys, null for a required string,
    // wrong types, and non-integral or out-of-range integers each fail with the field's full path.
    checkEdits<ReminderPayload>(validReminder(),
        {
            {u"extra_field"_s, u"new server field"_s, {}},
            {u"priority"_s, null, {}},
            {u"priority"_s, 2.0, {}},
            {u"notes"_s, null, {}},
            {u"alarms[0].relative_offset_seconds"_s, removed, {}},
            {u"has_due_time"_s, removed, u"has_due_time: missing"_s},
            {u"local_id"_s, removed, u"local_id: missing"_s},
            {u"fingerprint"_s, removed, u"fingerprint: missing"_s},
            {u"content_hash"_s, removed, u"content_hash: missing"_s},
            {u"is_completed"_s, removed, u"is_completed: missing"_s},
            {u"title"_s, null, u"title: null"_s},
            {u"title"_s, 5, u"title: expected string"_s},
            {u"is_completed"_s, 1, u"is_completed: expected boolean"_s},
            {u"has_start_time"_s, u"true"_s, u"has_start_time: expected boolean"_s},
            {u"priority"_s, u"3"_s, u"priority: expected integer"_s},
            {u"priority"_s, 2.5, u"priority: expected integer"_s},
            {u"priority"_s, 1e30, u"priority: expected integer"_s},
            {u"schema_version"_s, true, u"schema_version: expected integer"_s},
            {u"tags"_s, QJsonArray {1}, u"tags[0]: expected string"_s},
            {u"tags"_s, u"a"_s, u"tags: expected array"_s},
            {u"alarms"_s, QJsonObject(), u"alarms: expected array"_s},
            {u"alarms[0].kind"_s, removed, u"alarms[0].kind: missing"_s},
            {u"alarms[0].relative_offset_seconds"_s, u"-900"_s,
                u"alarms[0].relative_offset_seconds: expected number"_s},
            {u"alarms[0].location.latitude"_s, u"x"_s, u"alarms[0].location.latitude: expected number"_s},
            {u"alarms[0].location"_s, QJsonArray(), u"alarms[0].location: expected object"_s},
            {u"recurrence_rule.month_days"_s, QJsonArray {1, 1.5},
                u"recurrence_rule.month_days[1]: expected integer"_s},
            {u"recurrence_rule.interval"_s, u"2"_s, u"recurrence_rule.interval: expected integer"_s},
            {u"recurrence_rule.source_rule_json"_s, 1, u"recurrence_rule.source_rule_json: expected object"_s},
            {u"raw_apple_payload_json"_s, QJsonArray(), u"raw_apple_payload_json: expected object"_s},
        });

    const auto reminder = decodeJson<ReminderPayload>(QJsonDocument(validReminder()).toJson());
    // due_date keeps its text as written, even though that text is no date.
    EXPECT_EQ(reminder.due_date, u"not a date"_s);
    EXPECT_EQ(*reminder.alarms->at(0).relative_offset_seconds, -900.0);
    EXPECT_EQ(*reminder.alarms->at(0).location->longitude, 121.0);
    EXPECT_EQ(reminder.recurrence_rule->month_days, (QList<qint64> {1, 15}));
    EXPECT_FALSE(reminder.notes);
    // A null member of the raw payload is kept as a key holding null, not dropped.
    EXPECT_TRUE(reminder.raw_apple_payload_json->value(u"k"_s).isNull());
    EXPECT_TRUE(reminder.raw_apple_payload_json->contains(u"k"_s));
}

TEST(RecordCodec, EnvelopeAndListsDecodeStrictly)
{
    // rebuild_generation is optional and may be null. deleted_ids is required, and null is refused
    // for it. Errors inside items and lists carry the element's index.
    checkEdits<SyncResponseEnvelope>(validEnvelope(),
        {
            {u"rebuild_generation"_s, null, {}},
            {u"rebuild_generation"_s, 7, {}},
            {u"lists[0].sort_order"_s, 2, {}},
            {u"lists"_s, removed, u"lists: missing"_s},
            {u"deleted_list_ids"_s, removed, u"deleted_list_ids: missing"_s},
            {u"deleted_ids"_s, null, u"deleted_ids: null"_s},
            {u"full_snapshot"_s, removed, u"full_snapshot: missing"_s},
            {u"next_cursor"_s, 42, u"next_cursor: expected string"_s},
            {u"items[1].has_due_time"_s, removed, u"items[1].has_due_time: missing"_s},
            {u"items[0].alarms[0].kind"_s, removed, u"items[0].alarms[0].kind: missing"_s},
            {u"lists[0].sort_order"_s, 2.5, u"lists[0].sort_order: expected integer"_s},
            {u"lists[0].list_name"_s, removed, u"lists[0].list_name: missing"_s},
            {u"rebuild_generation"_s, u"1"_s, u"rebuild_generation: expected integer"_s},
        });

    // An unterminated object, an array and empty text must all fail, whether as malformed text or
    // as the wrong shape.
    for (const QByteArray &text : {QByteArray("{"), QByteArray("[]"), QByteArray("")}) {
        EXPECT_THROW(decodeJson<SyncResponseEnvelope>(text), JSONCodingError) << text.toStdString();
    }
}

// The records of one answer share the texts a field repeats from one record to the next; a text
// of the same length, or written with other escapes, is read as what it says.
TEST(RecordCodec, TextsRepeatedAcrossRecordsAreReadOnceAndExactly)
{
    QJsonArray items;
    // Four records whose list_id repeats, in the order L1, L2, L2, L1.
    const QStringList lists {u"L1"_s, u"L2"_s, u"L2"_s, u"L1"_s};
    for (const auto &list : lists) {
        auto item = validReminder();
        item[u"list_id"_s] = list;
        items.append(item);
    }
    auto envelope = validEnvelope();
    envelope[u"items"_s] = items;
    // Compact text, so the search below finds the member's exact bytes with no spaces between
    // them.
    QByteArray text = QJsonDocument(envelope).toJson(QJsonDocument::Compact);
    // The last one's list written with an escape: the same text in other bytes.
    const QByteArray plain = "\"list_id\":\"L1\"";
    const qsizetype last = text.lastIndexOf(plain);
    ASSERT_GE(last, 0);
    text.replace(last, plain.size(), "\"list_id\":\"\\u004c1\"");
    const auto decoded = decodeJson<SyncResponseEnvelope>(text);
    ASSERT_EQ(decoded.items.size(), lists.size());
    for (qsizetype i = 0; i < lists.size(); ++i) {
        EXPECT_EQ(decoded.items[i].list_id, lists[i]) << i;
    }
    // isSharedWith tells that two QStrings use one buffer. Equal list ids are held once, and so
    // are the equal titles of the first and last records.
    EXPECT_TRUE(decoded.items[1].list_id->isSharedWith(*decoded.items[2].list_id));
    EXPECT_TRUE(decoded.items[0].title.isSharedWith(decoded.items[3].title));

    // One record's text in several fields is held once, whatever lies between them.
    auto item = validReminder();
    // Three equal timestamps with other fields between them must share one buffer. completion_date
    // differs only in its last digit and must read as its own text.
    item[u"created_at"_s] = u"2024-05-01T08:30:00.125Z"_s;
    item[u"updated_at"_s] = u"2024-05-01T08:30:00.125Z"_s;
    item[u"last_modified"_s] = u"2024-05-01T08:30:00.125Z"_s;
    item[u"completion_date"_s] = u"2024-05-01T08:30:00.126Z"_s;
    const auto times = decodeJson<ReminderPayload>(QJsonDocument(item).toJson(QJsonDocument::Compact));
    EXPECT_TRUE(times.created_at->isSharedWith(*times.updated_at));
    EXPECT_TRUE(times.created_at->isSharedWith(*times.last_modified));
    EXPECT_EQ(times.completion_date, u"2024-05-01T08:30:00.126Z"_s);
}

namespace {

// A record that reports each time one of its kind is read.
struct ReadProbe {
    QString local_id;
    JSONObject raw_apple_payload_json;
    // Called once for each decoded ReadProbe. It is shared by every instance, so the test sets it
    // before decoding and clears it afterwards.
    static inline std::function<void()> reading;

    // Only calls with a non-const s fire reading, and they do so after both fields have been
    // visited.
    template <class S, class V> static void fields(S &s, V &v)
    {
        v("local_id", s.local_id);
        v("raw_apple_payload_json", s.raw_apple_payload_json);
        if constexpr (!std::is_const_v<S>) {
            reading();
        }
    }
};

// Reads only items and next_cursor from the envelope; every other key is skipped as unknown.
struct ProbedAnswer {
    QList<ReadProbe> items;
    QString next_cursor;

    template <class S, class V> static void fields(S &s, V &v)
    {
        v("items", s.items);
        v("next_cursor", s.next_cursor);
    }
};

// How many of the pages wholly inside [from, from + length) are resident.
qsizetype residentPages(const char *from, qsizetype length)
{
    // skip rounds from up to the next page boundary, and is 0 when from is already aligned. With
    // 4096-byte pages and from 100 bytes past a boundary, skip is 3996, and a 1 MiB length gives
    // (1048576 - 3996) / 4096 = 255 whole pages.
    const auto page = qsizetype(sysconf(_SC_PAGESIZE));
    const qsizetype skip = (page - qsizetype(reinterpret_cast<quintptr>(from) % quintptr(page))) % page;
    const qsizetype pages = (length - skip) / page;
    std::vector<unsigned char> resident(size_t(std::max<qsizetype>(pages, 0)));
    // -1 stands for no whole page in range or a failed mincore. mincore needs a page-aligned
    // address, hence from + skip, and fills one byte per page.
    if (pages <= 0 || mincore(const_cast<char *>(from + skip), size_t(pages * page), resident.data()) != 0) {
        return -1;
    }
    // A page counts as resident when the low bit of its byte is set.
    return std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; });
}

} // namespace

// A large answer handed over to the decoder gives the pages of its records' text back as it reads
// on, so that the text and all it decodes to are never held whole at once. It reads the same as
// one it must leave as it is: the members after the records, and the objects its records share,
// included.
TEST(RecordCodec, AHandedOverAnswerGivesBackItsRecordsTextAsItReadsThem)
{
    // 6000 records with notes of 300 to 306 characters make the text exceed the 3 MiB asserted
    // below.
    QJsonArray items;
    for (int i = 0; i < 6000; ++i) {
        auto item = validReminder();
        item[u"local_id"_s] = u"r%1"_s.arg(i);
        item[u"notes"_s] = u"n"_s.repeated(300 + i % 7);
        items.append(item);
    }
    auto envelope = validEnvelope();
    envelope[u"items"_s] = items;
    envelope[u"rebuild_generation"_s] = 3;
    const QByteArray text = QJsonDocument(envelope).toJson(QJsonDocument::Compact);
    ASSERT_GT(text.size(), 3 * 1024 * 1024);
    // Its records come before members of its own, as the service writes them.
    ASSERT_LT(text.indexOf("\"items\""), text.indexOf("\"next_cursor\""));

    const auto kept = decodeJson<SyncResponseEnvelope>(text);
    // The QByteArray copy is a temporary, so it binds as an rvalue and is handed over, while text
    // stays with the caller. Both decodes must encode to the same bytes.
    const auto handedOver = decodeJson<SyncResponseEnvelope>(QByteArray(text.constData(), text.size()));
    EXPECT_EQ(encodeJson(handedOver), encodeJson(kept));
    EXPECT_EQ(handedOver.next_cursor, u"42"_s);
    EXPECT_EQ(handedOver.rebuild_generation, 3);
    EXPECT_EQ(handedOver.items.last().local_id, u"r5999"_s);

    // By the last record, the first megabyte of records is no longer resident; an answer the
    // caller still holds stays whole.
    const qsizetype itemsAt = text.indexOf("[{");
    for (const bool handOver : {true, false}) {
        // A fresh copy on each pass, so every run starts with all of its pages written and the
        // handed-over copy can be moved from.
        QByteArray answer(text.constData(), text.size());
        const char *const first = answer.constData() + itemsAt;
        qsizetype read = 0;
        qsizetype residentAtLast = -1;
        // Counts decoded probes. At the 6000th, the last one, it measures how much of the first
        // MiB of records is still in memory.
        ReadProbe::reading = [&] {
            if (++read == 6000) {
                residentAtLast = residentPages(first, 1024 * 1024);
            }
        };
        // std::move selects the handing-over overload. The lvalue call leaves answer whole with
        // the caller.
        const auto probed = handOver ? decodeJson<ProbedAnswer>(std::move(answer)) : decodeJson<ProbedAnswer>(answer);
        ASSERT_EQ(probed.items.size(), 6000);
        EXPECT_EQ(probed.items.first().raw_apple_payload_json, kept.items.first().raw_apple_payload_json);
        EXPECT_EQ(probed.next_cursor, u"42"_s);
        if (handOver) {
            // Zero means every whole page of that first megabyte was given back before the last
            // record was read. A kept answer must still show more than 200 of those pages.
            EXPECT_EQ(residentAtLast, 0);
        } else {
            EXPECT_GT(residentAtLast, 200);
        }
    }
    // The lambda captures this test's locals by reference, so it is cleared before they go out of
    // scope.
    ReadProbe::reading = nullptr;
}

// Records of one answer that list their keys in another order each and carry other optional keys
// each, with a decoy of a key ahead of its last member, an unknown key that differs from a known
// one only inside, and one key written with an escape, read as the same records written plainly.
TEST(RecordCodec, RecordsReadAlikeWhateverOrderEachListsItsKeysIn)
{
    // A fixed seed makes the shuffles and insert positions repeatable.
    QRandomGenerator random(7);
    QJsonArray plain;
    QByteArray shuffled = "[";
    for (int i = 0; i < 40; ++i) {
        QJsonObject item = validReminder();
        item[u"title"_s] = u"T%1"_s.arg(i);
        // Every second record gains notes and every third loses priority, so the records differ in
        // which optional keys they carry.
        if (i % 2 == 0) {
            item[u"notes"_s] = u"n"_s;
        }
        if (i % 3 == 0) {
            item.remove(u"priority"_s);
        }
        plain.append(item);

        QStringList keys = item.keys();
        std::shuffle(keys.begin(), keys.end(), random);
        QByteArrayList members;
        for (const QString &key : keys) {
            // json_detail::serialize writes each key and value as JSON text, so members can be
            // joined in any order.
            members.append(json_detail::serialize(key) + ':' + json_detail::serialize(item.value(key)));
        }
        // The decoy has no value the field could read: only the last member may be looked at.
        const qsizetype repeated = random.bounded(int(keys.size()));
        // The insert position is at most the real member's index, so the decoy always comes before
        // the real member. Its value must therefore be overridden.
        members.insert(random.bounded(int(repeated) + 1), json_detail::serialize(keys[repeated]) + ":{\"decoy\":1}");
        const QString &known = keys[random.bounded(int(keys.size()))];
        // The impostor keeps the known key's first character, puts '~' in place of its second and
        // keeps the rest. It has the same length and first byte but is unknown, so it must be
        // skipped.
        members.insert(random.bounded(int(members.size()) + 1),
            json_detail::serialize(known.left(1) + u'~' + known.mid(2)) + ":{\"impostor\":1}");
        QByteArray &escaped = members[random.bounded(int(members.size()))];
        escaped = "\"\\u00" + QByteArray::number(escaped[1], 16) + escaped.mid(2);
        shuffled += (i ? ",{" : "{") + members.join(',') + '}';
    }
    shuffled += ']';
    // The expected bytes come from the plain records via QJsonDocument; the shuffled array must
    // encode to exactly the same bytes.
    const QByteArray expected = encodeJson(decodeJson<QList<ReminderPayload>>(QJsonDocument(plain).toJson()));
    EXPECT_EQ(encodeJson(decodeJson<QList<ReminderPayload>>(shuffled)), expected);
}

TEST(RecordCodec, AnEmptyOptionalTextIsPresentAndNullIsAbsent)
{
    auto item = validReminder();
    // An empty string for notes reads as a present optional holding empty text, while null for url
    // reads as absent.
    item[u"notes"_s] = u""_s;
    item[u"url"_s] = QJsonValue::Null;
    auto decoded = decodeJson<ReminderPayload>(QJsonDocument(item).toJson(QJsonDocument::Compact));
    EXPECT_TRUE(decoded.notes.has_value());
    EXPECT_EQ(decoded.notes, u""_s);
    EXPECT_FALSE(decoded.url.has_value());
    EXPECT_EQ(decoded.url, std::nullopt);
    // However an empty text is made, it is a text.
    decoded.url = QString();
    decoded.location_text = std::optional<QString>(QString());
    EXPECT_TRUE(decoded.url && decoded.location_text);
    EXPECT_NE(decoded.url, decoded.source);
    const QJsonObject encoded = QJsonDocument::fromJson(encodeJson(decoded)).object();
    EXPECT_EQ(encoded.value(u"notes"_s), u""_s);
    EXPECT_EQ(encoded.value(u"url"_s), u""_s);
    EXPECT_FALSE(encoded.contains(u"source"_s));
}

TEST(RecordCodec, DigestFieldsKeepWhateverTextTheyAreGiven)
{
    const QString digest = u"5da42a17dd5fc6f805764a6cdb783fbb575d2472625c8bab8ebd4917ad2ef091"_s;
    // A digest's digits are kept as bytes; every other text, however close to one, as it is.
    const QStringList texts {digest, digest.toUpper(), digest.chopped(1), digest + u'0', u""_s,
        digest.chopped(1) + u'g', u"短"_s.repeated(64)};
    for (const QString &text : texts) {
        auto item = validReminder();
        item[u"content_hash"_s] = text;
        item[u"fingerprint"_s] = text;
        const auto decoded = decodeJson<ReminderPayload>(QJsonDocument(item).toJson(QJsonDocument::Compact));
        EXPECT_EQ(decoded.content_hash.toString(), text);
        EXPECT_EQ(decoded.content_hash, DigestText(text));
        const QJsonObject encoded = QJsonDocument::fromJson(encodeJson(decoded)).object();
        EXPECT_EQ(encoded.value(u"content_hash"_s), text);
        EXPECT_EQ(encoded.value(u"fingerprint"_s), text);
    }
    // A digit written with an escape is the same text.
    QByteArray escaped = QJsonDocument(validReminder()).toJson(QJsonDocument::Compact);
    escaped.replace("\"content_hash\":\"h\"", "\"content_hash\":\"\\u0035" + digest.mid(1).toLatin1() + '"');
    EXPECT_EQ(decodeJson<ReminderPayload>(escaped).content_hash, DigestText(digest));
    // Case matters: the uppercase form is a different DigestText, and a default DigestText differs
    // from this one.
    EXPECT_NE(DigestText(digest), DigestText(digest.toUpper()));
    EXPECT_NE(DigestText(digest), DigestText());
}

TEST(RecordCodec, EncodingLeavesAbsentOptionalsOutAndRoundTrips)
{
    const QByteArray text = QJsonDocument(validEnvelope()).toJson();
    auto envelope = decodeJson<SyncResponseEnvelope>(text);
    // Decoding and re-encoding writes nothing for what was absent or unknown: rebuild_generation,
    // notes and extra_field are left out, while an empty required array stays as [].
    EXPECT_FALSE(envelope.rebuild_generation);
    QJsonObject encoded = QJsonDocument::fromJson(encodeJson(envelope)).object();
    EXPECT_FALSE(encoded.contains(u"rebuild_generation"_s));
    EXPECT_EQ(encoded.value(u"deleted_list_ids"_s), QJsonArray());
    const QJsonObject item = encoded.value(u"items"_s).toArray().at(0).toObject();
    EXPECT_FALSE(item.contains(u"notes"_s));
    EXPECT_FALSE(item.contains(u"extra_field"_s));
    EXPECT_EQ(item.value(u"alarms"_s).toArray().at(0).toObject().value(u"relative_offset_seconds"_s), -900);
    EXPECT_TRUE(item.value(u"raw_apple_payload_json"_s).toObject().value(u"k"_s).isNull());

    // Setting tags to an empty list makes it present, written as []. The title mixes a quote, a
    // backslash, a newline, a raw control character and a surrogate pair to exercise escaping.
    envelope.rebuild_generation = 3;
    envelope.items[0].tags = QList<QString>();
    envelope.items[0].title = u"引号\" 反斜杠\\ 换行\n 控制\x01 😀"_s;
    const QByteArray again = encodeJson(envelope);
    encoded = QJsonDocument::fromJson(again).object();
    EXPECT_EQ(encoded.value(u"rebuild_generation"_s), 3);
    EXPECT_EQ(encoded.value(u"items"_s).toArray().at(0).toObject().value(u"tags"_s), QJsonArray());
    const auto back = decodeJson<SyncResponseEnvelope>(again);
    EXPECT_EQ(back.items[0].title, envelope.items[0].title);
    // Re-encoding the decoded copy gives the same bytes, so encoding is stable across a round
    // trip.
    EXPECT_EQ(encodeJson(back), again);
    // The content hash is computed from the fields read back, so it must match the hash of the
    // edited record.
    EXPECT_EQ(back.items[0].withContentHash().content_hash, envelope.items[0].withContentHash().content_hash);
}

TEST(RecordCodec, NonFiniteNumbersFailEncodingWithTheirPath)
{
    ReminderPayload reminder;
    ReminderAlarmPayload alarm;
    alarm.kind = u"relative"_s;
    alarm.relative_offset_seconds = std::nan("");
    // The first alarm is left default and encodes; the second holds NaN, so the error path names
    // alarms[1].
    reminder.alarms = QList<ReminderAlarmPayload> {ReminderAlarmPayload {}, alarm};
    try {
        encodeJson(reminder);
        ADD_FAILURE() << "encoded a NaN";
    } catch (const JSONCodingError &error) {
        EXPECT_EQ(error.description(), u"alarms[1].relative_offset_seconds: non-finite number"_s);
        EXPECT_EQ(error.code(), JSONCodingError::Encoding);
    }
    reminder.alarms.reset();
    // An infinity inside a free-form object fails too; only the type of error is checked here.
    reminder.raw_apple_payload_json = JSONObject {{u"inf"_s, JSONValue(HUGE_VAL)}};
    EXPECT_THROW(encodeJson(reminder), JSONCodingError);

    // Never a null in its place, on the way to Qt's form either.
    const JSONValue nested(JSONValue::Array {JSONValue(1), JSONValue(JSONObject {{u"x"_s, JSONValue(-HUGE_VAL)}})});
    try {
        // The infinity sits inside an object inside an array, so the check must reach nested
        // values.
        nested.toQJsonValue();
        ADD_FAILURE() << "converted an infinity";
    } catch (const JSONCodingError &error) {
        EXPECT_EQ(error.code(), JSONCodingError::Encoding);
    }
    // A JSON null in the same position converts normally, and converting back gives an equal
    // JSONValue.
    const JSONValue finite(JSONValue::Array {JSONValue(1), JSONValue(JSONObject {{u"x"_s, JSONValue()}})});
    EXPECT_EQ(finite.toQJsonValue(), QJsonDocument::fromJson(R"([1,{"x":null}])").array());
    EXPECT_EQ(JSONValue::fromQJsonValue(finite.toQJsonValue()), finite);
}

TEST(RecordCodec, RecordsWriteEveryKeyInDeclarationOrder)
{
    // Each record is read from an object listing its keys backwards, then written again.
    const auto writtenKeys = [](const QByteArray &json) {
        // Collects only depth-1 keys, in written order. A string counts as a key when ':' follows
        // its closing quote directly. A backslash skips the next byte, and brackets inside strings
        // do not change the depth. This relies on encodeJson writing no space before ':'.
        QStringList keys;
        qsizetype depth = 0;
        bool inString = false;
        qsizetype keyStart = -1;
        for (qsizetype i = 0; i < json.size(); ++i) {
            const char c = json[i];
            if (inString) {
                if (c == '\\') {
                    ++i;
                } else if (c == '"') {
                    inString = false;
                    if (depth == 1 && i + 1 < json.size() && json[i + 1] == ':') {
                        keys.append(QString::fromUtf8(json.mid(keyStart, i - keyStart)));
                    }
                }
                continue;
            }
            if (c == '"') {
                inString = true;
                keyStart = i + 1;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                --depth;
            }
        }
        return keys;
    };
    // Writes the members last to first, so the decoder never sees declaration order and the
    // encoder must restore it by itself.
    const auto reversedObject = [](const QList<std::pair<QString, QByteArray>> &members) {
        QByteArray text = "{";
        for (qsizetype i = members.size() - 1; i >= 0; --i) {
            text += '"' + members[i].first.toUtf8() + "\":" + members[i].second;
            if (i) {
                text += ',';
            }
        }
        return text + '}';
    };
    const auto keysOf = [](const QList<std::pair<QString, QByteArray>> &members) {
        QStringList keys;
        for (const auto &member : members) {
            keys.append(member.first);
        }
        return keys;
    };

    // alarm, rule and list give every key of those records in declaration order. The location
    // object inside alarm is written in reverse of its expected order.
    const QList<std::pair<QString, QByteArray>> alarm = {{u"alarm_id"_s, "\"a\""}, {u"kind"_s, "\"location\""},
        {u"absolute_date"_s, "\"d\""}, {u"relative_offset_seconds"_s, "-900"}, {u"proximity"_s, "\"enter\""},
        {u"location"_s, R"({"radius_meters":1,"longitude":2,"latitude":3,"title":"t"})"},
        {u"source_alarm_id"_s, "\"s\""}};
    const QList<std::pair<QString, QByteArray>> rule = {{u"frequency"_s, "\"weekly\""}, {u"interval"_s, "2"},
        {u"week_days"_s, R"(["MO"])"}, {u"month_days"_s, "[1]"}, {u"months"_s, "[2]"}, {u"set_positions"_s, "[-1]"},
        {u"end_date"_s, "\"e\""}, {u"occurrence_count"_s, "3"}, {u"source_rule_json"_s, "{}"}};
    const QList<std::pair<QString, QByteArray>> list = {{u"list_id"_s, "\"L\""}, {u"list_name"_s, "\"N\""},
        {u"icon_kind"_s, "\"k\""}, {u"icon_value"_s, "\"v\""}, {u"theme_color"_s, "\"c\""}, {u"sort_order"_s, "1"},
        {u"last_modified"_s, "\"m\""}, {u"source"_s, "\"s\""}, {u"source_list_id"_s, "\"i\""}};
    QList<std::pair<QString, QByteArray>> reminder;
    // The reminder's keys in declaration order. Each value is chosen by key: 2 for the integers,
    // true for has_ and is_ names, reversed nested objects, {} for keys ending in _json, [] for
    // tags, and "x" otherwise.
    for (const char *key : {"schema_version", "source", "source_item_id", "source_external_id", "created_at",
             "updated_at", "local_id", "external_id", "list_id", "list_name", "title", "notes", "fingerprint",
             "start_date", "has_start_time", "due_date", "has_due_time", "time_zone", "is_floating_time", "url",
             "location_text", "repeat_type", "repeat_summary", "alarms", "recurrence_rule", "raw_apple_payload_json",
             "unsupported_fields_json", "priority", "tags", "is_completed", "completion_date", "last_modified",
             "content_hash", "last_modified_by_device_id", "last_modified_by_client_kind"}) {
        const QByteArrayView k(key);
        QByteArray value = "\"x\"";
        if (k == "schema_version" || k == "priority") {
            value = "2";
        } else if (k.startsWith("has_") || k.startsWith("is_")) {
            value = "true";
        } else if (k == "alarms") {
            value = '[' + reversedObject(alarm) + ']';
        } else if (k == "recurrence_rule") {
            value = reversedObject(rule);
        } else if (k.endsWith("_json")) {
            value = "{}";
        } else if (k == "tags") {
            value = "[]";
        }
        reminder.append({QString::fromLatin1(key), value});
    }
    // Guards the key list against a lost or doubled entry.
    ASSERT_EQ(reminder.size(), 35);
    const QList<std::pair<QString, QByteArray>> envelope
        = {{u"items"_s, '[' + reversedObject(reminder) + ']'}, {u"deleted_ids"_s, "[]"}, {u"deleted_list_ids"_s, "[]"},
            {u"lists"_s, '[' + reversedObject(list) + ']'}, {u"next_cursor"_s, "\"c\""}, {u"generated_at"_s, "\"g\""},
            {u"rebuild_generation"_s, "4"}, {u"full_snapshot"_s, "true"}};

    // Each record must write every key, including the optional ones now present, in declaration
    // order at every level of nesting.
    const auto decoded = decodeJson<SyncResponseEnvelope>(reversedObject(envelope));
    EXPECT_EQ(writtenKeys(encodeJson(decoded)), keysOf(envelope));
    EXPECT_EQ(writtenKeys(encodeJson(decoded.items[0])), keysOf(reminder));
    EXPECT_EQ(writtenKeys(encodeJson(decoded.items[0].alarms->at(0))), keysOf(alarm));
    EXPECT_EQ(writtenKeys(encodeJson(*decoded.items[0].recurrence_rule)), keysOf(rule));
    EXPECT_EQ(writtenKeys(encodeJson(decoded.lists[0])), keysOf(list));
    EXPECT_EQ(writtenKeys(encodeJson(*decoded.items[0].alarms->at(0).location)),
        (QStringList {u"title"_s, u"latitude"_s, u"longitude"_s, u"radius_meters"_s}));
}
