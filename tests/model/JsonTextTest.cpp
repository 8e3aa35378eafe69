/*
 * Checks the text-level JSON decoder and encoder, and the SHA-256 helper, against fixed inputs.
 * Malformed documents must fail with a JSONCodingError whose description begins "not valid JSON:
 * ". String contents are slid across every alignment to pin exact error texts and offsets. Number
 * spellings are checked for which ones read as integers and which as doubles, and the Qt-level
 * entry points are compared with the text-level ones. The digest tests compare sha256Hex with
 * QCryptographicHash at every length up to 300, and check that a reminder's content hash is taken
 * over its canonical text encoded as UTF-8.
 */
#include "model/Digest.h"
#include "model/JsonCodec.h"
#include "model/ReminderListDirectoryPayload.h"
#include "model/ReminderPayload.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

using namespace quorvin;
using namespace Qt::Literals::StringLiterals;

// Each document is broken only in its text, so the rejection must come from the parser and not
// from a field check. The cases cover trailing commas, unquoted or single-quoted keys, trailing
// bytes, number spellings JSON forbids, truncated literals, raw control bytes and bad escapes
// inside strings, and high bytes the parser must refuse as string content.
TEST(JsonText, MalformedDocumentsAreRejected)
{
    const QByteArray bad[] = {
        "",
        " ",
        "{",
        "{\"list_id\":\"a\",}",
        "{\"list_id\":\"a\" \"list_name\":\"b\"}",
        "{list_id:\"a\"}",
        "{'list_id':'a'}",
        "{\"list_id\":\"a\",\"list_name\":\"b\"} x",
        "{\"list_id\":\"a\",\"list_name\":\"b\"}{}",
        "{\"list_id\":\"a\",\"list_name\":\"b\",\"sort_order\":01}",
        "{\"list_id\":\"a\",\"list_name\":\"b\",\"sort_order\":1.}",
        "{\"list_id\":\"a\",\"list_name\":\"b\",\"sort_order\":.5}",
        "{\"list_id\":\"a\",\"list_name\":\"b\",\"sort_order\":-}",
        "{\"list_id\":\"a\",\"list_name\":\"b\",\"sort_order\":+1}",
        "{\"list_id\":\"a\",\"list_name\":\"b\",\"sort_order\":NaN}",
        "{\"list_id\":\"a\",\"list_name\":\"b\",\"sort_order\":1e}",
        "{\"list_id\":\"a\",\"list_name\":\"b\",\"x\":tru}",
        "{\"list_id\":\"a\",\"list_name\":\"b\",\"x\":nul}",
        "{\"list_id\":\"a\",\"list_name\":\"b\",\"x\":[1,]}",
        "{\"list_id\":\"a\",\"list_name\":\"b\",\"x\":[1 2]}",
        "{\"list_id\":\"a\nb\",\"list_name\":\"b\"}",
        "{\"list_id\":\"a\\x\",\"list_name\":\"b\"}",
        "{\"list_id\":\"\\u12G4\",\"list_name\":\"b\"}",
        "{\"list_id\":\"unterminated,\"list_name\":\"b\"}",
        "{\"list_id\":\"\xff\",\"list_name\":\"b\"}",
        "{\"list_id\":\"\xc0\xaf\",\"list_name\":\"b\"}",
        "{\"list_id\":\"\xed\xa0\x80\",\"list_name\":\"b\"}",
    };
    for (const QByteArray &text : bad) {
        // decodeJson throws on failure, so reaching ADD_FAILURE means the text was accepted. The
        // catch also pins, by the prefix, that the error came from the parser.
        try {
            decodeJson<ReminderListDirectoryPayload>(text);
            ADD_FAILURE() << "accepted: " << text.toStdString();
        } catch (const JSONCodingError &error) {
            EXPECT_TRUE(error.description().startsWith(u"not valid JSON: "_s)) << error.description().toStdString();
        }
    }

    // Unbounded nesting is refused instead of exhausting the stack.
    const QByteArray deep = "{\"list_id\":\"a\",\"list_name\":\"b\",\"x\":" + QByteArray(100000, '[') + "}";
    // Opening brackets with no closers. Any JSONCodingError passes here; the check is only that
    // the call ends by throwing.
    EXPECT_THROW(decodeJson<ReminderListDirectoryPayload>(deep), JSONCodingError);
    // Balanced nesting 100 deep must lie within whatever depth the decoder allows. The unknown key
    // x is skipped, so list_id still reads.
    const QByteArray fine
        = "{\"list_id\":\"a\",\"list_name\":\"b\",\"x\":" + QByteArray(100, '[') + QByteArray(100, ']') + "}";
    EXPECT_EQ(decodeJson<ReminderListDirectoryPayload>(fine).list_id, u"a"_s);
}

// The parser passes over plain text in blocks; a byte that ends the text, starts an escape, is
// refused or asks for a UTF-8 check must be seen wherever it falls in or between the blocks, and
// be read or refused with the same text and offset as any other.
TEST(JsonText, EveryByteOfAStringIsSeenWhereverItFalls)
{
    // One string body, with either the text it must read as or the exact error it must raise.
    struct Case {
        QByteArray raw; // as written between the quotes
        QString text; // as read; null: refused
        QString error; // with %1 for the offset of the raw text's last byte, %2 for the closing quote's
    };
    const Case cases[] = {
        {"\\\"", u"\""_s, {}},
        {"\\u00e9\\n", u"\u00e9\n"_s, {}},
        {"\\q", {}, u"not valid JSON: bad escape at offset %1"_s},
        {"\\u12G", {}, u"not valid JSON: bad \\u escape at offset %1"_s},
        {"\x01", {}, u"not valid JSON: control character in string at offset %1"_s},
        {"\x1f", {}, u"not valid JSON: control character in string at offset %1"_s},
        {" \x7f", u" \x7f"_s, {}},
        {"\xc3\xa9", u"\u00e9"_s, {}},
        {"\x80", {}, u"not valid JSON: invalid UTF-8 in string at offset %2"_s},
        {"\xc3", {}, u"not valid JSON: invalid UTF-8 in string at offset %2"_s},
    };
    // Sliding the raw text across 41 start positions, with tails of several lengths, puts each
    // special byte at many offsets relative to the parser's blocks.
    for (int before = 0; before <= 40; ++before) {
        for (const int after : {0, 1, 15, 16, 17, 40}) {
            for (const Case &c : cases) {
                const QByteArray text = QByteArray(before, 'a') + c.raw + QByteArray(after, 'b');
                // The text is the only element of an array, so decodeJson<JSONValue> reads it as a
                // bare string. The opening bracket and quote sit two bytes before it.
                const QByteArray document = "[\"" + text + "\"]";
                try {
                    const JSONValue read = decodeJson<JSONValue>(document);
                    // Reaching here means the text decoded, which only cases with a non-null
                    // expected text allow.
                    ASSERT_FALSE(c.text.isNull()) << document.toStdString();
                    ASSERT_EQ(
                        *read.arrayValue()->at(0).stringValue(), QString(before, u'a') + c.text + QString(after, u'b'))
                        << document.toStdString();
                } catch (const JSONCodingError &error) {
                    // Offsets count from the document's first byte, and the raw text starts at 2 +
                    // before. For before = 3 and the two-byte raw "\q", %1 = 1 + 3 + 2 = 6, the
                    // offset of q. %2 = 2 + text.size() is the offset of the closing quote.
                    const QString expected = QString(c.error)
                                                 .replace(u"%1"_s, QString::number(1 + before + c.raw.size()))
                                                 .replace(u"%2"_s, QString::number(2 + text.size()));
                    ASSERT_EQ(error.description(), expected) << document.toStdString();
                }
            }
        }
        // Cut off inside the text, also right after a backslash. The bytes past the end would end
        // the text well, and must not be looked at.
        for (const QByteArray &whole :
            {"\"" + QByteArray(before, 'a') + "bb\"", "\"" + QByteArray(before, 'a') + "\\nb\""}) {
            // fromRawData views whole without its last two bytes and without a terminator of its
            // own, so the rest of whole stays in memory just past the end.
            const QByteArray cut = QByteArray::fromRawData(whole.constData(), whole.size() - 2);
            try {
                decodeJson<JSONValue>(cut);
                ADD_FAILURE() << "accepted: " << cut.toStdString();
            } catch (const JSONCodingError &error) {
                // The expected offset is cut.size(), one past the last byte given, where the
                // string ran out.
                ASSERT_EQ(error.description(),
                    u"not valid JSON: unterminated string at offset "_s + QString::number(cut.size()));
            }
        }
    }
}

TEST(JsonText, TextsNumbersAndKeysAreReadExactly)
{
    const auto list = decodeJson<ReminderListDirectoryPayload>(
        " \r\n\t{ \"sort_order\" : -12 , \"list_name\":\"\\u5de5\\u4f5c \\ud83d\\ude00 \\\"q\\\" \\\\ \\/ "
        "\\b\\f\\n\\r\\t\","
        "\"li\\u0073t_id\":\"é😀\", \"list_id\":\"second\", \"source\":\"\"} ");
    EXPECT_EQ(list.list_name, u"工作 😀 \"q\" \\ / \b\f\n\r\t"_s);
    EXPECT_EQ(list.list_id, u"second"_s); // an escaped key matches, and the last of duplicates wins
    EXPECT_EQ(list.sort_order, -12);
    EXPECT_EQ(list.source, u""_s);

    // U+FEFF is text inside a string, wherever it stands and however it is spelt, and survives a
    // write and a read, also through the Qt-level entry point.
    const auto marked = decodeJson<ReminderListDirectoryPayload>("{\"list_id\":\"\xEF\xBB\xBF\xEF\xBB\xBF"
                                                                 "a\\n\xEF\xBB\xBF\",\"list_name\":\"\\ufeffb\"}");
    EXPECT_EQ(marked.list_id, u"\uFEFF\uFEFFa\n\uFEFF"_s);
    EXPECT_EQ(marked.list_name, u"\uFEFFb"_s);
    const auto written = decodeJson<ReminderListDirectoryPayload>(encodeJson(marked));
    EXPECT_EQ(written.list_id, marked.list_id);
    EXPECT_EQ(written.list_name, marked.list_name);
    EXPECT_EQ(toJsonValue(marked).toObject().value(u"list_id"_s).toString(), marked.list_id);

    // Each spelling either reads exactly as a qint64 or fails with "sort_order: expected integer".
    // Zero fractions and exponents are allowed when the value is whole and in range: 1.5e1 gives
    // 15. 9223372036854775808 is one past the qint64 maximum and is refused in every spelling.
    const std::pair<const char *, std::optional<qint64>> integers[] = {
        {"0", 0},
        {"-0", 0},
        {"1e2", 100},
        {"1.5e1", 15},
        {"2.0", 2},
        {"12345678901234567.0", Q_INT64_C(12345678901234567)},
        {"9223372036854775807.000", Q_INT64_C(9223372036854775807)},
        {"-9223372036854775808.0", std::numeric_limits<qint64>::min()},
        {"9223372036854775808.0", std::nullopt},
        {"-0.0", 0},
        {"1.000001", std::nullopt},
        {"9223372036854775807", Q_INT64_C(9223372036854775807)},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775808", std::nullopt},
        {"1e19", std::nullopt},
        {"0.5", std::nullopt},
        {"1e400", std::nullopt},
    };
    // A nullopt expectation means the decode must throw. Otherwise EXPECT_EQ compares the optional
    // against the held value.
    for (const auto &[text, expected] : integers) {
        const QByteArray json = R"({"list_id":"a","list_name":"b","sort_order":)" + QByteArray(text) + "}";
        try {
            EXPECT_EQ(decodeJson<ReminderListDirectoryPayload>(json).sort_order, expected) << text;
        } catch (const JSONCodingError &error) {
            EXPECT_FALSE(expected) << text;
            EXPECT_EQ(error.description(), u"sort_order: expected integer"_s) << text;
        }
    }

    // Each spelling must read as exactly this double, and encodeJson must write a form that reads
    // back to the same value.
    const std::pair<const char *, double> doubles[]
        = {{"-900", -900.0}, {"0.1", 0.1}, {"1E-3", 0.001}, {"123456789.125", 123456789.125}, {"-0.0", -0.0}};
    for (const auto &[text, expected] : doubles) {
        const QByteArray json = R"({"kind":"relative","relative_offset_seconds":)" + QByteArray(text) + "}";
        const auto alarm = decodeJson<ReminderAlarmPayload>(json);
        EXPECT_EQ(*alarm.relative_offset_seconds, expected) << text;
        // What is written reads back to the same double.
        EXPECT_EQ(*decodeJson<ReminderAlarmPayload>(encodeJson(alarm)).relative_offset_seconds, expected) << text;
    }
    // An exponent too large for a double is refused with a JSONCodingError.
    EXPECT_THROW(decodeJson<ReminderAlarmPayload>(R"({"kind":"r","relative_offset_seconds":1e999})"), JSONCodingError);

    // Qt-level entry points agree with the text-level ones.
    const QJsonObject object = QJsonDocument::fromJson(R"({"list_id":"a","list_name":"b","sort_order":3})").object();
    EXPECT_EQ(fromJsonValue<ReminderListDirectoryPayload>(object).sort_order, 3);
    EXPECT_EQ(toJsonValue(fromJsonValue<ReminderListDirectoryPayload>(object)).toObject(), object);
    EXPECT_EQ(fromJsonValue<JSONValue>(QJsonValue(u"x"_s)), JSONValue(u"x"_s));
    EXPECT_EQ(toJsonValue(u"x"_s), QJsonValue(u"x"_s));
    EXPECT_EQ(toJsonValue(qint64(-7)), QJsonValue(-7));
    EXPECT_EQ(toJsonValue(JSONValue()), QJsonValue(QJsonValue::Null));
    // toJSONValue, a different entry point from toJsonValue, turns a QList<qint64> into the
    // codec's own array form.
    EXPECT_EQ(toJSONValue(QList<qint64> {1, 2}), JSONValue(JSONValue::Array {JSONValue(1), JSONValue(2)}));
}

TEST(Digest, MatchesTheReferenceDigestAtEveryLength)
{
    // A fixed seed makes the random inputs repeatable. Lengths 0 to 300 cross several 64-byte
    // SHA-256 blocks and every padding boundary.
    QRandomGenerator random(7);
    for (int length = 0; length <= 300; ++length) {
        QByteArray bytes(length, Qt::Uninitialized);
        for (char &b : bytes) {
            b = char(random.generate());
        }
        const QString reference
            = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        ASSERT_EQ(sha256Hex(QByteArrayView(bytes)), reference) << length;
    }
    // Fixed expected hex digests of the empty text and of "abc" check the QString overload.
    EXPECT_EQ(sha256Hex(u""_s), u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_s);
    EXPECT_EQ(sha256Hex(u"abc"_s), u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s);
}

TEST(ContentHash, NonAsciiTextIsHashedAsUtf8)
{
    // Fields mix two- and three-byte UTF-8 characters and a surrogate pair. Any encoding other
    // than UTF-8 would hash different bytes.
    ReminderPayload p;
    p.local_id = u"é"_s;
    p.title = u"工作😀"_s;
    p.fingerprint = u"\u0800\u07ff"_s;
    // The text withContentHash is expected to hash: fields joined by '|', with unset texts empty
    // and unset numbers and flags written as 0.
    const QString canonical = u"é|||||||||工作😀||\u0800\u07ff||0||0||0|||||||||0|"_s;
    EXPECT_EQ(p.withContentHash().content_hash, sha256Hex(canonical));
    EXPECT_EQ(p.withContentHash().content_hash,
        QString::fromLatin1(QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex()));
}
