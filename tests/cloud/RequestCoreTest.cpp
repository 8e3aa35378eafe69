/*
 * Tests the cloud sync client's request layer against the loopback server fixture, which routes
 * requests, injects faults and journals what arrives, while the recorder keeps what the client
 * sent. The cases cover how headers and URLs are shaped, how statuses outside 2xx become
 * CloudHTTPError descriptions, redirects and caching, the kind of each TransportError, where large
 * answers are decoded, the size bound on answers and memory given back during decoding. Each
 * request is driven to completion with waitFor, which rethrows the task's failure.
 */
#include "LoopbackFixture.h"

#include "cloud/CloudHTTPError.h"
#include "model/JSONCodingError.h"
#include "platform/http/TransportError.h"

#include <QFile>
#include <QThread>
#include <QTimer>

#include <unistd.h>

using namespace quorvin;
using namespace quorvin::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Runs the task to completion and returns the kind of the TransportError it throws; any other
// exception passes through. A task that succeeds is reported as a failure and gives Other, which
// no caller here expects.
template <typename T> TransportError::Kind transportFailure(QCoro::Task<T> task)
{
    try {
        quorvin::test::waitFor(std::move(task));
    } catch (const TransportError &error) {
        return error.kind();
    }
    ADD_FAILURE() << "no transport error";
    return TransportError::Kind::Other;
}

} // namespace

TEST_F(LoopbackTest, RequestsCarryExactlyTheClientHeadersAndOneSlash)
{
    server.route(u"GET"_s, u"/probe"_s, [](const CloudRequest &) { return CloudResponse::text("fine"); });
    server.route(u"POST"_s, u"/probe"_s, [](const CloudRequest &) { return CloudResponse::text("posted"); });
    // The base URL has blanks around it and a trailing slash, the token blanks around it: the path
    // must still join with one slash and the header carry the trimmed token.
    const CloudSyncClient messy(u"  "_s + loopback.baseUrl() + u"/\n"_s, u" tok-1 "_s, recorder);

    EXPECT_EQ(quorvin::test::waitFor(messy.request<QString>(u"/probe"_s, u"GET"_s, std::nullopt, 5)), u"fine"_s);
    CloudRequest get = server.lastRequest()->request;
    EXPECT_EQ(get.rawPath, u"/probe"_s);
    // Exactly these four names are expected; a GET carries no Content-Type.
    EXPECT_EQ(
        clientHeaderNames(get), (QSet<QString> {u"accept"_s, u"cache-control"_s, u"pragma"_s, u"authorization"_s}));
    EXPECT_EQ(get.header("Accept"), u"application/json"_s);
    EXPECT_EQ(get.header("Cache-Control"), u"no-cache, no-store"_s);
    EXPECT_EQ(get.header("Pragma"), u"no-cache"_s);
    EXPECT_EQ(get.header("Authorization"), u"Bearer tok-1"_s);
    EXPECT_TRUE(get.body.isEmpty());

    EXPECT_EQ(quorvin::test::waitFor(messy.request<QString>(u"/probe"_s, u"POST"_s, QByteArray(R"({"a":1})"), 5)),
        u"posted"_s);
    CloudRequest post = server.lastRequest()->request;
    EXPECT_EQ(post.header("Content-Type"), u"application/json"_s);
    EXPECT_EQ(post.body, QByteArray(R"({"a":1})"));

    // An empty body is still a body.
    quorvin::test::waitFor(messy.request<QString>(u"/probe"_s, u"POST"_s, QByteArray(), 5));
    EXPECT_EQ(server.lastRequest()->request.header("Content-Type"), u"application/json"_s);

    // A blank token sends no Authorization at all.
    quorvin::test::waitFor(client(u" \t\n"_s).request<QString>(u"/probe"_s, u"GET"_s, std::nullopt, 5));
    EXPECT_EQ(clientHeaderNames(server.lastRequest()->request),
        (QSet<QString> {u"accept"_s, u"cache-control"_s, u"pragma"_s}));
    // The 5 passed as the last argument comes through as 5000 ms on the recorded request.
    EXPECT_EQ(recorder.requests.last().timeout, std::chrono::milliseconds(5000));
}

TEST_F(LoopbackTest, StatusesOutside2xxBecomeReadableErrorsAndTextAnswersAreNeverParsed)
{
    struct Case {
        int status;
        QByteArray body;
        std::optional<QString> text; // the answer when it succeeds
        std::optional<QString> error; // the description when it fails
    };
    // Each case sets text for a status the client accepts or error for one it rejects: 200 through
    // 299 succeed and 300 already fails. The fourth body ends in a lone UTF-8 lead byte and must
    // give an empty string, while the 502 body, also not valid UTF-8, leaves only the bare status.
    // A known JSON error and a 401 get fixed messages; plain text is trimmed and followed by the
    // status.
    const Case cases[] = {
        {200, "not json at all", u"not json at all"_s, std::nullopt},
        {299, "{}", u"{}"_s, std::nullopt},
        {204, "", u""_s, std::nullopt},
        {200, QByteArray("caf\xc3", 4), u""_s, std::nullopt},
        {300, "", std::nullopt, u"HTTP 300"_s},
        {400, R"({"error":"Invalid PHONE verification code"})", std::nullopt, u"手机号验证码不正确（HTTP 400）"_s},
        {401, "authentication required", std::nullopt, u"服务器登录已失效，请重新登录（HTTP 401）"_s},
        {500, " Disk full \n", std::nullopt, u"Disk full（HTTP 500）"_s},
        {502, QByteArray("\xff\xfe\xfd", 3), std::nullopt, u"HTTP 502"_s},
    };
    for (const Case &c : cases) {
        // Only the next request gets this answer, whatever its path.
        server.failNext(1, CloudFault::answer(c.status, c.body));
        try {
            const QString text
                = quorvin::test::waitFor(client().request<QString>(u"/reminders/delete"_s, u"POST"_s, "{}", 15));
            // ASSERT stops the test on a case that should have failed, naming its status.
            ASSERT_TRUE(c.text.has_value()) << c.status;
            EXPECT_EQ(text, *c.text);
        } catch (const CloudHTTPError &error) {
            ASSERT_TRUE(c.error.has_value()) << c.status;
            EXPECT_EQ(error.domain(), u"Quorvin.CloudSync"_s);
            EXPECT_EQ(error.code(), c.status);
            EXPECT_EQ(error.description(), *c.error);
        }
    }

    // A record is decoded strictly: an empty 2xx body is a decoding error.
    server.failNext(1, CloudFault::answer(204));
    // The same 204 that request<QString> turned into an empty string is an error when a record is
    // expected.
    EXPECT_THROW(quorvin::test::waitFor(client().devices()), JSONCodingError);
    server.failNext(1, CloudFault::answer(200, R"({"sessions":[{"session_id":"s1","platform":"macos"}]})"));
    const CloudDevicesResponse devices = quorvin::test::waitFor(client().devices());
    ASSERT_EQ(devices.sessions.size(), 1);
    EXPECT_EQ(devices.sessions[0].session_id, u"s1"_s);
}

TEST_F(LoopbackTest, RedirectsAreFollowedAndNothingIsAnsweredFromACache)
{
    // Shared with the route, so every answer the server actually gives carries a new number.
    int served = 0;
    server.route(u"GET"_s, u"/moved"_s, [](const CloudRequest &) {
        CloudResponse response = CloudResponse::text("", 302);
        response.headers.set("Location", "/probe");
        return response;
    });
    server.route(u"GET"_s, u"/probe"_s, [&served](const CloudRequest &) {
        CloudResponse response = CloudResponse::text(QByteArray::number(++served));
        response.headers.set("Cache-Control", "public, max-age=3600");
        return response;
    });
    // The 302 is followed to /probe, which answers 1.
    EXPECT_EQ(quorvin::test::waitFor(client().request<QString>(u"/moved"_s, u"GET"_s, std::nullopt, 5)), u"1"_s);
    // Each later request reaches the server despite max-age=3600; an answer from a cache would
    // repeat an earlier number.
    EXPECT_EQ(quorvin::test::waitFor(client().request<QString>(u"/probe"_s, u"GET"_s, std::nullopt, 5)), u"2"_s);
    EXPECT_EQ(quorvin::test::waitFor(client().request<QString>(u"/probe"_s, u"GET"_s, std::nullopt, 5)), u"3"_s);
}

TEST_F(LoopbackTest, TransportFailuresAreTransportErrorsOfTheirKind)
{
    // The hanging fault never answers, so only the 0.3 second timeout ends the request.
    server.addFault(u"GET"_s, u"/sync"_s, CloudFault::hanging());
    EXPECT_EQ(transportFailure(client().request<QString>(u"/sync"_s, u"GET"_s, std::nullopt, 0.3)),
        TransportError::Kind::TimedOut);

    server.addFault(u"GET"_s, u"/sync"_s, CloudFault::hanging());
    CancelSource cancel;
    CloudSyncClient cancellable = client();
    cancellable.setCancelToken(cancel.token());
    // The timer fires inside waitFor's wait, 50 ms in, cancelling a request that would otherwise
    // hang.
    QTimer::singleShot(50, [&cancel] { cancel.cancel(); });
    EXPECT_EQ(transportFailure(cancellable.sync(std::nullopt)), TransportError::Kind::Cancelled);

    // The Qt stack re-sends a request whose connection closed unexpectedly, so the drop must last.
    server.addFault(u"GET"_s, u"/sync"_s, CloudFault::dropped(), -1);
    // The -1 keeps the fault for every attempt; only that some TransportError arrives is checked.
    try {
        quorvin::test::waitFor(client().sync(std::nullopt));
        ADD_FAILURE() << "a dropped connection gave an answer";
    } catch (const TransportError &) {
    }
    // Leaves the remaining checks free of the faults added above.
    server.clearFaults();

    // Nothing is sent for a URL that does not parse, or without a base URL.
    const qsizetype before = server.journal().size();
    EXPECT_EQ(
        transportFailure(CloudSyncClient(u""_s, u"t"_s, recorder).sync(std::nullopt)), TransportError::Kind::BadURL);
    EXPECT_EQ(transportFailure(CloudSyncClient(u"http://exa mple.org"_s, u"t"_s, recorder).sync(std::nullopt)),
        TransportError::Kind::BadURL);
    EXPECT_EQ(server.journal().size(), before);

    // The base URL is taken before stop, so the client aims at an address nothing listens on
    // anymore.
    const QString closedBase = loopback.baseUrl();
    loopback.stop();
    EXPECT_EQ(transportFailure(CloudSyncClient(closedBase, u"t"_s, recorder).sync(std::nullopt)),
        TransportError::Kind::CannotConnect);
}

namespace {

// The real clock, noting on which thread each piece of work sent away from the main one ran.
class ThreadNotingClock final : public Clock {
public:
    QDateTime now() const override { return Clock::system().now(); }
    QCoro::Task<void> sleep(std::chrono::milliseconds duration, CancelToken token) override
    {
        return Clock::system().sleep(duration, std::move(token));
    }
    // Wraps the work so the list gets the thread it ran on before the work itself runs; now and
    // sleep pass straight to the system clock.
    QCoro::Task<void> runOffMainThread(std::function<void()> work) override
    {
        return Clock::system().runOffMainThread([this, work = std::move(work)] {
            // Read only after the caller resumed, on the main thread.
            threads.append(QThread::currentThread());
            work();
        });
    }

    // Appended on the worker thread, one entry per piece of work sent off the main thread.
    QList<QThread *> threads;
};

} // namespace

TEST_F(LoopbackTest, LargeAnswersDecodeAwayFromTheMainThreadAndStillFailWhole)
{
    // The clock goes to the client so its off-thread work can be counted.
    ThreadNotingClock clock;
    const CloudSyncClient client(loopback.baseUrl(), u"tok-1"_s, recorder, clock);

    // A full snapshot of a few thousand reminders runs past what is decoded in place.
    SyncResponseEnvelope snapshot;
    snapshot.full_snapshot = true;
    snapshot.next_cursor = u"c-1"_s;
    for (int i = 0; i < 3000; ++i) {
        ReminderPayload item;
        item.local_id = u"srv-%1"_s.arg(i);
        item.title = u"Reminder %1 with a longer title"_s.arg(i);
        snapshot.items.append(item);
    }
    const QByteArray body = encodeJson(snapshot);
    // The case means something only if the body is past 256 KiB; 3000 titled items are well over
    // it.
    ASSERT_GT(body.size(), 256 * 1024);
    server.route(u"GET"_s, u"/sync"_s, [&](const CloudRequest &) { return CloudResponse::text(body); });
    const auto envelope = quorvin::test::waitFor(client.sync(std::nullopt));
    ASSERT_EQ(envelope.items.size(), 3000);
    EXPECT_EQ(envelope.items.last().local_id, u"srv-2999"_s);
    EXPECT_EQ(envelope.next_cursor, u"c-1"_s);
    // Exactly one piece of work left the main thread, and it ran on another thread.
    ASSERT_EQ(clock.threads.size(), 1);
    EXPECT_NE(clock.threads.first(), QThread::currentThread());

    // A small answer is decoded in place.
    server.route(u"GET"_s, u"/small"_s, [](const CloudRequest &) { return CloudResponse::text(R"({"ok":true})"); });
    quorvin::test::waitFor(client.request<QString>(u"/small"_s, u"GET"_s, std::nullopt, 5));
    // Still one entry: the small answer added none.
    EXPECT_EQ(clock.threads.size(), 1);

    // A broken one fails as a whole, on the caller's side.
    QByteArray broken = body;
    // The last record's id turns from a string into a number, so decoding fails only at its very
    // end, after 2999 records were read.
    broken.replace("\"srv-2999\"", "2999");
    server.route(u"GET"_s, u"/sync"_s, [&](const CloudRequest &) { return CloudResponse::text(broken); });
    // The failure still reaches the caller as a JSONCodingError, not as a partial envelope.
    EXPECT_THROW(quorvin::test::waitFor(client.sync(std::nullopt)), JSONCodingError);
}

// A pull may bring the whole store, every other answer a record: an answer of a few megabytes is
// a pull's, and refused anywhere else, as an answer too large, not as a broken one.
TEST_F(LoopbackTest, AnswersAreBoundedByWhatTheyCanHold)
{
    SyncResponseEnvelope snapshot;
    snapshot.full_snapshot = true;
    snapshot.next_cursor = u"c-1"_s;
    ReminderPayload item;
    item.local_id = u"srv-1"_s;
    item.title = u"Long notes"_s;
    // Six MiB of notes make the body a few megabytes, a size the pull accepts.
    item.notes = QString(6 * 1024 * 1024, u'n');
    snapshot.items.append(item);
    const QByteArray body = encodeJson(snapshot);
    server.route(u"GET"_s, u"/sync"_s, [&](const CloudRequest &) { return CloudResponse::text(body); });
    server.route(u"POST"_s, u"/lists/create"_s, [&](const CloudRequest &) {
        // A list answer of the same size, which the client must refuse.
        return CloudResponse::text(R"({"list_id":"l-1","list_name":")" + QByteArray(6 * 1024 * 1024, 'n') + R"("})");
    });
    // this-> is needed: inside its own initializer the name client already refers to the local
    // being declared.
    const auto client = this->client();
    EXPECT_EQ(quorvin::test::waitFor(client.sync(std::nullopt)).items.size(), 1);
    ListCreateMutationPayload list;
    list.list_name = u"Inbox"_s;
    // The refusal is a TransportError of kind ResponseTooLarge, not a decoding error.
    try {
        quorvin::test::waitFor(client.createList(list));
        ADD_FAILURE() << "a list answer of megabytes was taken";
    } catch (const TransportError &error) {
        EXPECT_EQ(error.kind(), TransportError::Kind::ResponseTooLarge);
    }
}

namespace {

// Records of little worth in much text, each reporting when it is read.
struct PaddedRecord {
    qint64 n = 0;
    QString pad;
    // Called once for each record decoded; it must be set while a request decodes PaddedRecord,
    // and is cleared afterwards.
    static inline std::function<void()> reading;

    // A const record is being encoded and writes both fields; a mutable one is being decoded,
    // reads only n and then reports, so no decoded record holds its padding and only the text
    // carries it.
    template <class S, class V> static void fields(S &s, V &v)
    {
        v("n", s.n);
        if constexpr (std::is_const_v<S>) {
            v("pad", s.pad);
        } else {
            reading();
        }
    }
};

struct PaddedAnswer {
    QList<PaddedRecord> items;

    template <class S, class V> static void fields(S &s, V &v) { v("items", s.items); }
};

// The second field of /proc/self/statm is the resident page count; times the page size it gives
// bytes. A missing field reads as 0, an unreadable file as -1.
qint64 residentBytes()
{
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly)) {
        return -1;
    }
    return statm.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

} // namespace

// The client hands a large answer over to its decoding, which gives the text back as it reads the
// records: the whole text is never held beside all that it decodes to.
TEST_F(LoopbackTest, ALargeAnswersTextIsGivenBackAsItsRecordsAreRead)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer holds freed blocks back to catch their use";
#endif
    PaddedAnswer padded;
    // 2000 records of 8 KiB of 'x' make 16,384,000 bytes of padding once encoded, over the
    // 16,000,000 the assertion below checks.
    for (qint64 i = 0; i < 2000; ++i) {
        padded.items.append({i, QString(8 * 1024, u'x')});
    }
    const QByteArray body = encodeJson(padded);
    ASSERT_GT(body.size(), 16 * 1000 * 1000);
    server.route(u"GET"_s, u"/sync"_s, [&](const CloudRequest &) { return CloudResponse::text(body); });

    qint64 read = 0;
    qint64 residentAtFirst = 0;
    qint64 residentAtLast = 0;
    // Resident size is sampled at the first record read and at the last; between them the text
    // already read should have been given back.
    PaddedRecord::reading = [&] {
        ++read;
        if (read == 1) {
            residentAtFirst = residentBytes();
        } else if (read == 2000) {
            residentAtLast = residentBytes();
        }
    };
    const auto answer = quorvin::test::waitFor(client().request<PaddedAnswer>(u"/sync"_s, u"GET"_s, std::nullopt, 30));
    // Cleared so no later decoding calls into this test's locals after they are gone.
    PaddedRecord::reading = nullptr;
    ASSERT_EQ(answer.items.size(), 2000);
    EXPECT_EQ(answer.items.last().n, 1999);
    // Zero or -1 would mean statm could not be read, and the comparison below would prove nothing.
    EXPECT_GT(residentAtFirst, 0);
    // Of the roughly 16.4 MB of text, at least 12 MB must be released between the first record and
    // the last.
    EXPECT_LT(residentAtLast, residentAtFirst - 12 * 1000 * 1000);
}
