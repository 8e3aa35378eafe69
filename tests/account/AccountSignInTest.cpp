/*
 * Drives the account's sign-in paths against the fixture's in-process cloud server: a code sent by
 * SMS, a password, a token the user supplies, the same password login over a real loopback socket,
 * and a login answer that carries no token. Each test sets up users, sessions or faults on the
 * server and calls the account's entry points. It then lets the pending requests finish, through
 * f.settle() or a polled event loop. Assertions check both sides: the account's stored fields and
 * status text, and the server's sessions and request journal, the owner's recorded triggers and
 * statuses, and the log lines.
 */
#include "AccountFixture.h"
#include "account/Strings.h"
#include "cloud/ReadableHTTPError.h"
#include "platform/http/QtHttpSession.h"
#include "support/cloudserver/CloudFault.h"
#include "support/cloudserver/LoopbackCloudServer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QScopeGuard>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace quorvin::test {
namespace {

// Returns the first session of userId whose token differs from the given one, looked up again by
// its id, or nullptr when the user has no other session. After an exchange it finds the login
// session that the exchange replaced.
const CloudServerSession *otherSession(CloudServer &server, const QString &userId, const QString &token)
{
    for (const CloudServerSession &session : server.sessionsOf(userId)) {
        if (session.token != token) {
            return server.sessionById(session.sessionId);
        }
    }
    return nullptr;
}

// Code request, code login, the exchange for a session of this machine and the end of the login
// session, as the login view drives them.
TEST(AccountSignIn, ByCodeGetsThisMachinesOwnSessionAndEndsTheLoginSession)
{
    // A user eight hours east of UTC reads the code's expiry on their own clock.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Asia/Shanghai");
    // A null saved value means TZ was unset before the test, so it is unset again rather than set
    // to an empty string.
    const auto restoreZone = qScopeGuard([&zone] { zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone); });
    AccountFixture f;
    f.useService();
    f.build();

    // Surrounding spaces are allowed in the number; the requesting flag and status are checked
    // before settle, so both must be set synchronously.
    f.account->requestCloudPhoneCode(u" 138 1234 5678 "_s);
    EXPECT_TRUE(f.account->isCloudPhoneCodeRequesting()) << "a view sees the request at once";
    EXPECT_EQ(f.account->cloudPhoneLoginStatus(), u"正在发送验证码"_s);
    // Sent while the first request is still pending; the journal count after settle shows that it
    // made no request of its own.
    f.account->requestCloudPhoneCode(u"13812345678"_s);
    f.settle();
    EXPECT_FALSE(f.account->isCloudPhoneCodeRequesting());
    EXPECT_EQ(f.server.journalFor(u"/auth/phone/code/request"_s).size(), 1) << "a second press is ignored";
    // An empty code here, when the server sent none, makes the hint check below fail instead of
    // crashing.
    const QString code = f.server.lastSmsCode(f.phone).value_or(QString());
    EXPECT_EQ(f.account->cloudPhoneCodeHint(), u"开发验证码："_s + code);
    EXPECT_EQ(f.account->cloudPhoneLoginStatus(), AccountText::cloudPhoneCodeSmsHint + u" 有效期至 2026-01-05 17:05"_s);

    // The code carries a leading space, so verification has to trim it.
    f.account->verifyCloudPhoneCode(u"13812345678"_s, u" "_s + code);
    EXPECT_TRUE(f.account->isCloudPhoneCodeVerifying());
    f.settle();
    EXPECT_FALSE(f.account->isCloudPhoneCodeVerifying());

    const QString userId = f.server.userByPhone(f.phone)->userId;
    // The stored token must belong to the exchanged session of this machine, not to the session
    // the code login created.
    const CloudServerSession *mac = f.server.sessionByToken(f.account->cloudAuthToken());
    ASSERT_NE(mac, nullptr);
    EXPECT_TRUE(mac->isActive());
    EXPECT_EQ(mac->deviceId, f.account->mqvCloudDeviceID(userId));
    EXPECT_TRUE(mac->deviceId.startsWith(u"mqv_machine_"_s));
    EXPECT_EQ(mac->deviceLabel, u"ThinkPad X1 Carbon Gen 11 Intel(R) Core(TM) i7-1365U"_s);
    EXPECT_EQ(mac->platform, u"macos"_s);
    const CloudServerSession *login = otherSession(f.server, userId, mac->token);
    ASSERT_NE(login, nullptr);
    EXPECT_FALSE(login->isActive()) << "the login session is revoked";
    const auto revokes = f.server.journalFor(u"/auth/devices/"_s + login->sessionId);
    ASSERT_EQ(revokes.size(), 1);
    // The revoke is authenticated with the exchanged token, so it can only run after the exchange
    // has succeeded.
    EXPECT_EQ(revokes.first().request.bearerToken(), mac->token) << "with the new token";
    EXPECT_FALSE(f.server.journalFor(u"/auth/phone/code/verify"_s).first().request.jsonBody().contains("device_id"_L1))
        << "the login names no device; only the exchange does";

    EXPECT_EQ(f.account->cloudUserID(), userId);
    EXPECT_EQ(f.account->cloudSessionID(), mac->sessionId);
    EXPECT_EQ(f.account->cloudPhoneNumber(), u"13812345678"_s);
    EXPECT_TRUE(f.account->cloudPhoneLinked());
    EXPECT_TRUE(f.account->cloudPhoneChallengeID().isEmpty());
    EXPECT_TRUE(f.account->cloudPhoneCodeHint().isEmpty());
    EXPECT_EQ(f.account->cloudPhoneLoginStatus(), u"手机号已登录"_s);
    // One device session is listed even though the server holds two for the user, so the revoked
    // login session is left out.
    EXPECT_EQ(f.account->cloudDeviceSessions().size(), 1) << "the device list is loaded";
    EXPECT_EQ(f.owner.triggers, QStringList {u"cloud-phone-login"_s});
    EXPECT_EQ(f.owner.realtimeWaitStarts, 1);
    EXPECT_EQ(f.owner.statuses.last(), u"success: 手机号已登录"_s);
    EXPECT_EQ(f.activityLog.activityLogs().first().summary, u"手机号已登录"_s);
}

TEST(AccountSignIn, ByPasswordKeepsTheLoginTokenWhenTheExchangeFails)
{
    AccountFixture f;
    f.useService();
    f.build();
    const QString userId = f.server.createUser(f.phone, u"secret123"_s);

    // A wrong password leaves no token, and the server's 401 is reported with its status code.
    f.account->loginWithCloudPassword(f.phone, u"wrong-one"_s);
    f.settle();
    EXPECT_TRUE(f.account->cloudAuthToken().isEmpty());
    EXPECT_EQ(f.account->cloudPhoneLoginStatus(), u"手机号或密码不正确（HTTP 401）"_s);
    EXPECT_EQ(f.owner.statuses.last(), u"failure: 密码登录失败"_s);

    // The fault is set only on the exchange endpoint, so the password login itself still succeeds.
    f.server.addFault(u"POST"_s, u"/auth/session/exchange"_s, CloudFault::answer(503, R"({"error":"busy"})"));
    // Padded with spaces, the number still signs in the user created above.
    f.account->loginWithCloudPassword(u" 13812345678 "_s, u"secret123"_s);
    EXPECT_TRUE(f.account->isCloudPasswordLoggingIn());
    f.settle();
    EXPECT_FALSE(f.account->isCloudPasswordLoggingIn());
    const CloudServerSession *login = f.server.sessionByToken(f.account->cloudAuthToken());
    ASSERT_NE(login, nullptr) << "the login token is stored instead";
    EXPECT_TRUE(login->isActive()) << "and its session is kept";
    EXPECT_EQ(f.account->cloudUserID(), userId);
    // The expected text is built with readableHTTPErrorMessage, so the test follows that
    // function's formatting rather than repeating it.
    EXPECT_TRUE(f.logged(u"Cloud phone login session exchange failed -> using login session: "_s
        + readableHTTPErrorMessage(503, uR"({"error":"busy"})"_s)));
    EXPECT_EQ(f.account->cloudPhoneLoginStatus(), u"手机号已登录"_s);
    EXPECT_EQ(f.owner.statuses.last(), u"success: 手机号密码已登录"_s);
    EXPECT_EQ(f.owner.triggers, QStringList {u"cloud-phone-login"_s});
}

// A token the user supplies: exchanged for a session of this machine, kept as given when the
// exchange fails, and a blank one signs out.
TEST(AccountSignIn, SuppliedTokenIsExchangedOrKeptAsGiven)
{
    AccountFixture f;
    f.useService();
    f.build();
    const QString userId = f.server.createUser(f.phone);
    // The supplied session is created for a client kind other than "mqv", so the exchanged session
    // below can be told apart by clientKind.
    const QString pasted = f.server.createSession(userId, u"hqv"_s);

    // The Bearer prefix and the surrounding quotes must be stripped before the token reaches the
    // server.
    f.account->updateCloudAuthToken(u"Bearer \""_s + pasted + u"\""_s);
    f.settle();
    EXPECT_NE(f.account->cloudAuthToken(), pasted);
    const CloudServerSession *mac = f.server.sessionByToken(f.account->cloudAuthToken());
    ASSERT_NE(mac, nullptr);
    EXPECT_EQ(mac->clientKind, u"mqv"_s);
    EXPECT_EQ(f.account->cloudSessionID(), mac->sessionId);
    // Unlike the code login's session, a pasted session stays active after the exchange.
    EXPECT_TRUE(f.server.sessionByToken(pasted)->isActive()) << "a supplied session is not ended";
    EXPECT_EQ(f.owner.triggers, QStringList {u"cloud-auth-token-exchanged"_s});

    // With the exchange failing, the pasted token itself becomes the stored token, and the trigger
    // changes from exchanged to updated.
    f.server.addFault(u"POST"_s, u"/auth/session/exchange"_s, CloudFault::answer(500));
    f.account->updateCloudAuthToken(pasted);
    f.settle();
    EXPECT_EQ(f.account->cloudAuthToken(), pasted);
    EXPECT_TRUE(f.logged(u"Cloud device context updated [cloud-auth-token-fallback-session] label=ThinkPad X1 Carbon "
                         u"Gen 11 Intel(R) Core(TM) i7-1365U"_s))
        << "the session is refreshed with the supplied token";
    EXPECT_EQ(f.owner.triggers.last(), u"cloud-auth-token-updated"_s);

    // A whitespace-only token signs out at once, with no settle needed, and clears the user id
    // along with the token.
    f.account->updateCloudAuthToken(u" \n"_s);
    EXPECT_TRUE(f.account->cloudAuthToken().isEmpty());
    EXPECT_TRUE(f.account->cloudUserID().isEmpty());
    EXPECT_TRUE(f.newestLogLine().endsWith(u"] Cloud auth token cleared -> reset cloud cursors and mappings"_s));
}

// The same sign-in over a real socket and the application's own network session.
TEST(AccountSignIn, OverTheLoopbackListenerWithTheRealHttpSession)
{
    // Neither useService nor build is called: the account is constructed by hand so that it uses
    // QtHttpSession against the listener rather than the fixture's transport.
    AccountFixture f;
    LoopbackCloudServer listener(f.server);
    ASSERT_TRUE(listener.start());
    f.defaults.setString(u"Quorvin.CloudBaseURL"_s, listener.baseUrl());
    f.server.createUser(f.phone, u"secret123"_s);
    QtHttpSession http;
    // The sync state is created before the account, because the account takes it by reference.
    f.syncState = std::make_unique<CloudSyncState>(f.defaults, f.log);
    CloudAccount account(f.defaults, *f.syncState, f.log, f.activityLog, f.owner, http, f.clock, f.deviceSource);

    account.loginWithCloudPassword(f.phone, u"secret123"_s);
    QElapsedTimer elapsed;
    elapsed.start();
    // Replies arrive over a real socket, so the loop runs the event loop in 5 ms slices until the
    // login finishes or 20 s have passed.
    while (account.isCloudPasswordLoggingIn() && elapsed.elapsed() < 20000) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    EXPECT_FALSE(account.isCloudPasswordLoggingIn());
    const CloudServerSession *mac = f.server.sessionByToken(account.cloudAuthToken());
    ASSERT_NE(mac, nullptr);
    EXPECT_EQ(mac->clientKind, u"mqv"_s);
    EXPECT_EQ(account.cloudPhoneLoginStatus(), u"手机号已登录"_s);
    EXPECT_EQ(f.owner.triggers, QStringList {u"cloud-phone-login"_s});
    listener.stop();
}

} // namespace
} // namespace quorvin::test

namespace quorvin::test {
namespace {

// A login answer without a token signs nobody in, so it is the failure it is and keeps nothing.
TEST(AccountSignIn, AnswerWithoutATokenIsAFailedLoginThatStoresNothing)
{
    AccountFixture f;
    f.useService();
    f.build();
    f.server.createUser(f.phone, u"secret123"_s);
    // A 200 answer whose access_token is only spaces, while the user id, identity and session
    // fields are all present.
    f.server.addFault(u"POST"_s, u"/auth/password/login"_s,
        CloudFault::answer(200,
            R"({"access_token":"  ","user_id":"user-9","identity":{"identity_id":"i-1","provider":"phone"},)"
            R"("session":{"session_id":"s-1"}})"));
    f.account->loginWithCloudPassword(f.phone, u"secret123"_s);
    f.settle();
    EXPECT_FALSE(f.account->isCloudPasswordLoggingIn());
    EXPECT_TRUE(f.account->cloudAuthToken().isEmpty());
    EXPECT_TRUE(f.account->cloudUserID().isEmpty());
    EXPECT_TRUE(f.account->cloudSessionID().isEmpty());
    EXPECT_TRUE(f.account->cloudPhoneNumber().isEmpty());
    EXPECT_EQ(f.account->cloudPhoneLoginStatus(), u"Cloud login returned empty access token"_s);
    EXPECT_TRUE(f.logged(u"Cloud password login failed: Cloud login returned empty access token"_s));
    EXPECT_EQ(f.owner.statuses.last(), u"failure: 密码登录失败"_s);
    // A failed login adds no activity entry and fires no trigger.
    EXPECT_TRUE(f.activityLog.activityLogs().isEmpty());
    EXPECT_TRUE(f.owner.triggers.isEmpty());
}

} // namespace
} // namespace quorvin::test
