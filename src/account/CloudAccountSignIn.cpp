// Sign-in, the exchange for a session of this machine, the session refresh and logout.

#include "account/CloudAccount.h"

#include "account/CloudAccountCall.h"
#include "account/CloudAccountOwner.h"
#include "account/MaskPhoneForLog.h"
#include "account/ShortCloudIdentifier.h"
#include "account/Strings.h"
#include "activity/ActivityLog.h"
#include "activity/Strings.h"
#include "cloud/CloudSyncClient.h"
#include "model/DateFormatters.h"
#include "model/SyncError.h"
#include "platform/concurrency/Spawn.h"
#include "platform/core/DiagnosticSink.h"
#include "platform/defaults/UserDefaults.h"

#include <QPointer>

namespace quorvin {

namespace {
QString trimmedOrEmpty(const std::optional<QString> &value)
{
    return value.value_or(QString()).trimmed();
}
} // namespace

// Rethrows the captured exception to sort it by type: the project's Error gives its own
// description, any other std::exception gives its what() text read as UTF-8, and anything else
// gives an empty string. The pointer must not be null, because std::rethrow_exception on a null
// pointer is undefined; every caller here passes a failure it has already tested.
QString CloudAccount::errorDescription(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Error &known) {
        return known.description();
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return {};
    }
}

// A login answer without a token signs nobody in: it is reported as the failed login it is, and
// nothing of it (user, session, phone) is kept.
std::exception_ptr CloudAccount::emptyLoginTokenFailure(const CloudPhoneLoginResponse &response)
{
    // A token that is still non-empty after normalization yields a null exception_ptr, which
    // callers read as "no failure" when they test the pointer as a boolean.
    if (!normalizeCloudAuthTokenValue(response.access_token).isEmpty()) {
        return {};
    }
    return std::make_exception_ptr(SyncError::invalidRequest(AccountText::loginEmptyToken));
}

// Unwraps the pointer to hand a std::exception to the overload that takes one. An exception of any
// other type counts as not handled, so callers such as refreshCloudSession go on to log it and
// mark the failure themselves.
bool CloudAccount::handleCloudAccessFailure(const std::exception_ptr &error, const QString &trigger)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &failure) {
        return handleCloudAccessFailure(failure, trigger);
    } catch (...) {
        return false;
    }
}

// ---- a token the user supplied

void CloudAccount::updateCloudAuthToken(const QString &value)
{
    // A token that normalizes to empty takes the clearing path at once, with no network call.
    // Logout relies on this to clear the token locally.
    const QString token = normalizeCloudAuthTokenValue(value);
    if (token.isEmpty()) {
        applyCloudAuthToken(QString(), AccountText::logTokenCleared);
        return;
    }
    // The exchange runs as a spawned task, so this call returns before the token is stored.
    spawn(exchangeAndStoreCloudAuthToken(token), AccountText::taskAccount);
}

QCoro::Task<void> CloudAccount::exchangeAndStoreCloudAuthToken(QString token)
{
    // The QPointer turns null if the account is destroyed while the task is suspended. It is
    // checked after each co_await that precedes a use of m_owner.
    QPointer<CloudAccount> self(this);
    const QString baseURL = normalizedCloudBaseURL();
    // Without a base URL no exchange can be made, so the token is stored as given.
    // refreshCloudSession then reads the base URL again and returns at once while it is still
    // empty.
    if (baseURL.isEmpty()) {
        applyCloudAuthToken(token, AccountText::logTokenWithoutBaseURL);
        co_await refreshCloudSession(AccountText::triggerTokenUpdated);
        if (!self) {
            co_return;
        }
        m_owner.startCloudRealtimeWaitIfNeeded();
        m_owner.scheduleCloudSync(AccountText::triggerTokenUpdated, std::nullopt);
        co_return;
    }

    // The token is not stored before the exchange: clients of their own carry it.
    const auto session = co_await awaitReply(
        baseURL, token, OnTokenChange::keep, [](const CloudSyncClient &client) { return client.currentSession(); });
    // A reply marked gone ends the task without storing, logging or scheduling anything.
    if (session.gone) {
        co_return;
    }
    std::optional<CloudSessionExchangeResponse> exchange;
    std::exception_ptr failure = session.failure;
    if (!failure) {
        // This step runs only when the session check succeeded, so session.value is set. The
        // device id sent in the exchange is derived from the user id that the check returned.
        auto reply = co_await awaitReply(baseURL, token, OnTokenChange::keep, [&](const CloudSyncClient &client) {
            return client.exchangeCloudSession(AccountText::clientKind, mqvCloudDeviceID(session.value->user_id),
                deviceLabel(), AccountText::platform, CloudSyncClient::defaultAppVersion());
        });
        if (reply.gone) {
            co_return;
        }
        exchange = std::move(reply.value);
        failure = reply.failure;
    }
    QString macToken;
    if (!failure) {
        // An exchange answer without a usable token is turned into a failure, so it takes the same
        // fallback as a network error rather than storing an empty token.
        macToken = normalizeCloudAuthTokenValue(exchange->access_token);
        if (macToken.isEmpty()) {
            failure = std::make_exception_ptr(SyncError::invalidRequest(AccountText::exchangeEmptyToken));
        }
    }

    if (failure) {
        // The user's token is never lost: it is stored as given and checked by a session refresh.
        applyCloudAuthToken(token, AccountText::logTokenExchangeFailed + errorDescription(failure));
        co_await refreshCloudSession(AccountText::triggerTokenFallback);
        if (!self) {
            co_return;
        }
        m_owner.startCloudRealtimeWaitIfNeeded();
        m_owner.scheduleCloudSync(AccountText::triggerTokenUpdated, std::nullopt);
        co_return;
    }

    applyCloudAuthToken(macToken, AccountText::logTokenExchanged);
    // The exchange's profile is preferred and the session check's profile fills in when it is
    // missing. Identities come only from the session check.
    applyCloudSession(CloudAuthSessionResponse {exchange->user_id,
        exchange->profile ? exchange->profile : session.value->profile, session.value->identities, exchange->session});
    // Devices are refreshed only after the exchanged token and session have been stored.
    co_await refreshCloudDevices(AccountText::triggerTokenExchanged, false);
    if (!self) {
        co_return;
    }
    m_owner.startCloudRealtimeWaitIfNeeded();
    m_owner.scheduleCloudSync(AccountText::triggerTokenExchanged, std::nullopt);
}

// ---- sign-in

void CloudAccount::requestCloudPhoneCode(const QString &phoneNumber)
{
    // A number that is blank after trimming does nothing: no status is set and no request is sent.
    const QString phone = phoneNumber.trimmed();
    if (phone.isEmpty()) {
        return;
    }
    // Only one phone-code request or verification runs at a time. A second press while one is
    // under way is ignored.
    if (m_phoneCodeActivity != PhoneCodeActivity::idle) {
        return;
    }
    const QString baseURL = normalizedCloudBaseURL();
    if (baseURL.isEmpty()) {
        // A missing base URL is shown in the login status and reported to the owner as a sync
        // failure, and no activity is begun.
        setCloudPhoneLoginStatus(AccountText::missingBaseURL);
        m_owner.markSyncFailure(AccountText::missingBaseURL);
        return;
    }
    // The activity is marked before the task is spawned, so a repeated call in the meantime
    // already fails the idle check above.
    beginPhoneCodeActivity(PhoneCodeActivity::requesting);
    setCloudPhoneLoginStatus(AccountText::statusSendingCode);
    setCloudPhoneCodeHint(QString());
    spawn(runCloudPhoneCodeRequest(baseURL, phone), AccountText::taskAccount);
}

QCoro::Task<void> CloudAccount::runCloudPhoneCodeRequest(QString baseURL, QString phone)
{
    // The scope guard holds the callback that ends the requesting state and lives for the whole
    // task. The state is thereby tied to the task's end on each of its return paths.
    const BusyScope busy(
        this, [](CloudAccount &account) { account.endPhoneCodeActivity(PhoneCodeActivity::requesting); });
    // An empty token is passed because asking for a code needs no sign-in.
    const auto reply = co_await awaitReply(baseURL, QString(), OnTokenChange::keep,
        [&phone](const CloudSyncClient &client) { return client.requestPhoneLoginCode(phone); });
    if (reply.gone) {
        co_return;
    }
    if (reply.failure) {
        const QString description = errorDescription(reply.failure);
        setCloudPhoneLoginStatus(description);
        m_log.appendLog(AccountText::logCodeRequestFailed + description);
        m_owner.markSyncFailure(AccountText::codeRequestFailed);
        co_return;
    }
    const CloudPhoneCodeRequestResponse &answer = *reply.value;
    // The challenge id is stored for verifyCloudPhoneCode, which does nothing while it is empty.
    setCloudPhoneChallengeID(answer.challenge_id.trimmed());
    // When dev_code is present, the hint shows the prefix followed by that code instead of the SMS
    // hint.
    const QString devCode = trimmedOrEmpty(answer.dev_code);
    setCloudPhoneCodeHint(
        devCode.isEmpty() ? AccountText::cloudPhoneCodeSmsHint : AccountText::devCodeHintPrefix + devCode);
    if (answer.expires_at.trimmed().isEmpty()) {
        setCloudPhoneLoginStatus(AccountText::cloudPhoneCodeSmsHint);
    } else {
        // The user's own time to the minute: the service's UTC instant read as a wall time was
        // hours off wherever the clocks are not at UTC. A text that is no instant is shown as it
        // comes, without its "T" and "Z".
        QString expiry = answer.expires_at;
        // A parsable instant is converted and shown in compact form. Any other text is kept, only
        // with its T replaced by a space and its Z removed.
        if (const auto instant = DateFormatters::parseISO8601(expiry.trimmed())) {
            expiry = DateFormatters::compactDateTime(*instant);
        } else {
            expiry.replace(u'T', u' ').remove(u'Z');
        }
        setCloudPhoneLoginStatus(AccountText::cloudPhoneCodeSmsHint + AccountText::codeExpiryInfix + expiry);
    }
    // The number is masked before it goes into the log.
    m_log.appendLog(AccountText::logCodeRequested + maskPhoneForLog(phone));
}

void CloudAccount::verifyCloudPhoneCode(const QString &phoneNumber, const QString &code)
{
    const QString phone = phoneNumber.trimmed();
    const QString trimmedCode = code.trimmed();
    // The challenge comes from the last code request. It is empty when no code was requested or
    // after a successful sign-in spent it, and then verification does nothing.
    const QString challengeID = m_cloudPhoneChallengeID.trimmed();
    if (phone.isEmpty() || trimmedCode.isEmpty() || challengeID.isEmpty()) {
        return;
    }
    // Verification shares the single activity slot with the code request, so the two can never
    // overlap.
    if (m_phoneCodeActivity != PhoneCodeActivity::idle) {
        return;
    }
    const QString baseURL = normalizedCloudBaseURL();
    if (baseURL.isEmpty()) {
        setCloudPhoneLoginStatus(AccountText::missingBaseURL);
        m_owner.markSyncFailure(AccountText::missingBaseURL);
        return;
    }
    beginPhoneCodeActivity(PhoneCodeActivity::verifying);
    setCloudPhoneLoginStatus(AccountText::statusCodeLoggingIn);
    // The arguments are copied into the coroutine by value, so they outlive this call.
    spawn(runCloudPhoneCodeLogin(baseURL, phone, challengeID, trimmedCode), AccountText::taskAccount);
}

QCoro::Task<void> CloudAccount::runCloudPhoneCodeLogin(
    QString baseURL, QString phone, QString challengeID, QString code)
{
    const BusyScope busy(
        this, [](CloudAccount &account) { account.endPhoneCodeActivity(PhoneCodeActivity::verifying); });
    // The login itself names no device; the exchange that follows does.
    const auto reply = co_await awaitReply(baseURL, QString(), OnTokenChange::keep, [&](const CloudSyncClient &client) {
        return client.loginWithPhoneCode(phone, challengeID, code, AccountText::clientKind, std::nullopt, deviceLabel(),
            AccountText::platform, CloudSyncClient::defaultAppVersion());
    });
    // The challenge stays after a failure, so another code can be tried.
    co_await concludePhoneLogin(reply, baseURL, phone,
        {AccountText::logCodeLoginFailed, AccountText::codeLoginFailed, AccountText::logCodeLoginSucceeded,
            AccountText::phoneLoggedIn});
}

// Either way of signing in with the phone ends the same: a failure is said and logged; a success
// stores the session, spends the challenge and keeps the number for the next sign-in.
QCoro::Task<void> CloudAccount::concludePhoneLogin(
    Reply<CloudPhoneLoginResponse> reply, QString baseURL, QString phone, PhoneLoginTexts texts)
{
    // A reply marked gone ends here, before any status, log line or outcome is written.
    if (reply.gone) {
        co_return;
    }
    // A transport failure takes precedence. Otherwise an answer with an empty token is turned into
    // a failure, so both go through one reporting branch, which leaves the challenge and number
    // untouched.
    if (const auto failure = reply.failure ? reply.failure : emptyLoginTokenFailure(*reply.value)) {
        const QString description = errorDescription(failure);
        setCloudPhoneLoginStatus(description);
        m_log.appendLog(texts.failedLogLine + description);
        m_owner.markSyncFailure(texts.failedOutcome);
        co_return;
    }
    // The store step can suspend, so the account is guarded across it and nothing below runs if
    // the account was destroyed meanwhile.
    QPointer<CloudAccount> self(this);
    co_await storePhoneLoginResponse(*reply.value, baseURL);
    if (!self) {
        co_return;
    }
    // The number is remembered and the challenge and hint are cleared only after the session has
    // been stored.
    rememberCloudPhoneNumber(phone);
    setCloudPhoneChallengeID(QString());
    setCloudPhoneCodeHint(QString());
    setCloudPhoneLoginStatus(AccountText::phoneLoggedIn);
    // The user id is shortened before it is logged.
    m_log.appendLog(texts.succeededLogLine + shortCloudIdentifier(reply.value->user_id));
    m_owner.markSyncSuccess(texts.outcome);
    m_activityLog.appendActivityLog(ActivityText::categoryUser, texts.outcome, {});
}

void CloudAccount::loginWithCloudPassword(const QString &phoneNumber, const QString &password)
{
    const QString phone = phoneNumber.trimmed();
    if (phone.isEmpty() || password.isEmpty()) {
        return;
    }
    // Password sign-in is refused while a phone-code activity runs, and its own flag prevents a
    // second password attempt.
    if (m_phoneCodeActivity != PhoneCodeActivity::idle || m_isCloudPasswordLoggingIn) {
        return;
    }
    const QString baseURL = normalizedCloudBaseURL();
    if (baseURL.isEmpty()) {
        setCloudPhoneLoginStatus(AccountText::missingBaseURL);
        m_owner.markSyncFailure(AccountText::missingBaseURL);
        return;
    }
    // The flag is set before the spawn, so a repeated call fails the check above.
    setIsCloudPasswordLoggingIn(true);
    setCloudPhoneLoginStatus(AccountText::statusPasswordLoggingIn);
    spawn(runCloudPasswordLogin(baseURL, phone, password), AccountText::taskAccount);
}

QCoro::Task<void> CloudAccount::runCloudPasswordLogin(QString baseURL, QString phone, QString password)
{
    // The scope guard clears the password flag when the task ends, whether it fails or succeeds.
    const BusyScope busy(this, [](CloudAccount &account) { account.setIsCloudPasswordLoggingIn(false); });
    const auto reply = co_await awaitReply(baseURL, QString(), OnTokenChange::keep, [&](const CloudSyncClient &client) {
        return client.loginWithPassword(phone, password, AccountText::clientKind, std::nullopt, deviceLabel(),
            AccountText::platform, CloudSyncClient::defaultAppVersion());
    });
    co_await concludePhoneLogin(reply, baseURL, phone,
        {AccountText::logPasswordLoginFailed, AccountText::passwordLoginFailed, AccountText::logPasswordLoginSucceeded,
            AccountText::passwordLoggedIn});
}

QCoro::Task<void> CloudAccount::storePhoneLoginResponse(CloudPhoneLoginResponse response, QString baseURL)
{
    QPointer<CloudAccount> self(this);
    // Two candidates are prepared: the normalized login token, and a session built from the login
    // answer itself for use when the exchange fails.
    const QString loginToken = normalizeCloudAuthTokenValue(response.access_token);
    const CloudAuthSessionResponse loginSession {
        response.user_id, response.profile, QList<CloudIdentityPayload> {response.identity}, response.session};
    // Without a token nothing is stored. concludePhoneLogin already rejects such answers before
    // calling here.
    if (loginToken.isEmpty()) {
        co_return;
    }

    // The exchange is authorized with the login token passed directly, since no token has been
    // stored yet.
    const auto reply
        = co_await awaitReply(baseURL, loginToken, OnTokenChange::keep, [&](const CloudSyncClient &client) {
              return client.exchangeCloudSession(AccountText::clientKind, mqvCloudDeviceID(response.user_id),
                  deviceLabel(), AccountText::platform, CloudSyncClient::defaultAppVersion());
          });
    if (reply.gone) {
        co_return;
    }
    // This is a reference to the optional inside the reply. It is dereferenced only when there is
    // no failure.
    const auto &exchange = reply.value;
    std::exception_ptr failure = reply.failure;
    QString macToken;
    if (!failure) {
        macToken = normalizeCloudAuthTokenValue(exchange->access_token);
        if (macToken.isEmpty()) {
            failure = std::make_exception_ptr(SyncError::invalidRequest(AccountText::exchangeEmptyToken));
        }
    }

    if (!failure) {
        // The exchanged token and session are stored before the revocation is sent. A failed
        // revocation is neither logged nor reported; only a gone reply stops the task.
        applyCloudAuthToken(macToken, AccountText::logLoginExchanged);
        applyCloudSession(
            CloudAuthSessionResponse {exchange->user_id, exchange->profile ? exchange->profile : response.profile,
                QList<CloudIdentityPayload> {response.identity}, exchange->session});
        // The login session has served its purpose; this machine's own session ends it.
        if (const QString loginSessionID = trimmedOrEmpty(response.session.session_id); !loginSessionID.isEmpty()) {
            const auto revoked = co_await awaitReply(baseURL, macToken, OnTokenChange::keep,
                [&](const CloudSyncClient &client) { return client.revokeCloudDeviceSession(loginSessionID); });
            if (revoked.gone) {
                co_return;
            }
        }
    } else {
        // When the exchange fails, the login token and the session from the login answer are kept,
        // so the user is still signed in, with the failure recorded in the log line.
        applyCloudAuthToken(loginToken, AccountText::logLoginExchangeFailed + errorDescription(failure));
        applyCloudSession(loginSession);
    }

    // Both branches meet here. Devices are refreshed and sync is scheduled with the same
    // phone-login trigger.
    co_await refreshCloudDevices(AccountText::triggerPhoneLogin, false);
    if (!self) {
        co_return;
    }
    m_owner.startCloudRealtimeWaitIfNeeded();
    m_owner.scheduleCloudSync(AccountText::triggerPhoneLogin, std::nullopt);
}

// ---- the session

QCoro::Task<void> CloudAccount::refreshCloudSession(QString trigger)
{
    // With no base URL or no stored token there is nothing to check, and the task returns
    // silently.
    const QString baseURL = normalizedCloudBaseURL();
    const QString token = currentToken();
    if (baseURL.isEmpty() || token.isEmpty()) {
        co_return;
    }
    QPointer<CloudAccount> self(this);
    // With drop, a reply can come back stale. Such a reply, like one that is gone, is ignored
    // without logging or applying anything.
    const auto reply = co_await awaitReply(
        baseURL, token, OnTokenChange::drop, [](const CloudSyncClient &client) { return client.currentSession(); });
    if (reply.gone || reply.stale) {
        co_return;
    }
    if (reply.failure) {
        // When the access failure was handled elsewhere, no refresh-failure line is logged and no
        // sync failure is marked here.
        if (handleCloudAccessFailure(reply.failure, trigger)) {
            co_return;
        }
        m_log.appendLog(AccountText::logSessionRefreshFailedPrefix + trigger + AccountText::logFailureSeparator
            + errorDescription(reply.failure));
        m_owner.markSyncFailure(AccountText::sessionCheckFailed);
        co_return;
    }
    // Steps run in order: apply the session, update this device's context, then refresh devices.
    // The account is checked between the two awaits, and both derived steps get the trigger with
    // the session suffix.
    applyCloudSession(*reply.value);
    m_log.appendLog(AccountText::logSessionRefreshedPrefix + trigger + AccountText::logSessionRefreshedUser
        + shortCloudIdentifier(reply.value->user_id));
    co_await updateCurrentCloudDeviceContext(trigger + AccountText::triggerSessionSuffix);
    if (!self) {
        co_return;
    }
    co_await refreshCloudDevices(trigger + AccountText::triggerSessionSuffix, false);
}

void CloudAccount::applyCloudSession(const CloudAuthSessionResponse &response)
{
    // The trimmed id is used both for the user-change comparison and for the stored value.
    const QString userID = response.user_id.trimmed();
    // Before the user id changes, so that the previous user can be compared with the next one.
    resetCloudSyncStateForUserChangeIfNeeded(userID, AccountText::sessionRefreshedReason);
    setCloudUserID(userID);
    setCloudSessionID(trimmedOrEmpty(response.session.session_id));
    setCloudSessionDeviceID(trimmedOrEmpty(response.session.device_id));
    setCloudSessionClientKind(trimmedOrEmpty(response.session.client_kind));
    // The defaults are written from the members just set, so the stored values are the trimmed
    // ones.
    m_defaults.setString(AccountText::keyUserID, m_cloudUserID);
    m_defaults.setString(AccountText::keySessionID, m_cloudSessionID);
    m_defaults.setString(AccountText::keySessionDeviceID, m_cloudSessionDeviceID);
    m_defaults.setString(AccountText::keySessionClientKind, m_cloudSessionClientKind);
    applyCloudProfile(response.profile);
    // The profile is always applied. Identities are applied only when the answer carries them;
    // otherwise the current ones stay.
    if (response.identities) {
        applyCloudIdentities(*response.identities);
    }
}

void CloudAccount::applyCurrentCloudDeviceSession(const CloudDeviceSessionPayload &session)
{
    // Unlike applyCloudSession, only non-empty fields overwrite. A payload carrying only a device
    // id changes just the device id and its stored default, and leaves the session id and client
    // kind as they were.
    if (const QString value = trimmedOrEmpty(session.session_id); !value.isEmpty()) {
        setCloudSessionID(value);
        m_defaults.setString(AccountText::keySessionID, value);
    }
    if (const QString value = trimmedOrEmpty(session.device_id); !value.isEmpty()) {
        setCloudSessionDeviceID(value);
        m_defaults.setString(AccountText::keySessionDeviceID, value);
    }
    if (const QString value = trimmedOrEmpty(session.client_kind); !value.isEmpty()) {
        setCloudSessionClientKind(value);
        m_defaults.setString(AccountText::keySessionClientKind, value);
    }
}

// ---- logout

void CloudAccount::logoutCloudSession()
{
    // The base URL may be empty here. runLogout then skips the server call and only signs out
    // locally.
    const QString baseURL = normalizedCloudBaseURL();
    const QString token = currentToken();
    // Without a token, signing out is only the local clearing: no request is sent and no flag is
    // set.
    if (token.isEmpty()) {
        updateCloudAuthToken(QString());
        return;
    }
    // One logout at a time: a second press while the request waits would send a second request
    // and write a second entry.
    if (m_isLoggingOut) {
        return;
    }
    m_isLoggingOut = true;
    spawn(runLogout(baseURL, token), AccountText::taskAccount);
}

QCoro::Task<void> CloudAccount::runLogout(QString baseURL, QString token)
{
    // An empty base URL skips the server call, and the local sign-out below still runs.
    if (!baseURL.isEmpty()) {
        const auto reply = co_await awaitReply(
            baseURL, token, OnTokenChange::keep, [](const CloudSyncClient &client) { return client.logout(); });
        if (reply.gone) {
            co_return;
        }
        // The service's answer, success or failure, is only logged. The steps below run either
        // way.
        m_log.appendLog(reply.failure ? AccountText::logLogoutFailed + errorDescription(reply.failure)
                                      : AccountText::logLogoutRevoked);
    }
    // The flag is cleared before the superseded check, so a later logout can start whichever way
    // this one ends.
    m_isLoggingOut = false;
    // Another account signed in while the request waited (the session ended meanwhile and the
    // user signed in again): the logout was of the old token, and the new account stays.
    if (!isCurrentOrSignedOut(token)) {
        m_log.appendLog(AccountText::logLogoutSuperseded);
        co_return;
    }
    // Signed out here whatever the service said: the server session is then simply not ended by us.
    setCloudPhoneChallengeID(QString());
    // The challenge, hint and status are cleared first. The empty token then takes the clearing
    // path of updateCloudAuthToken, with no network call.
    setCloudPhoneCodeHint(QString());
    setCloudPhoneLoginStatus(QString());
    updateCloudAuthToken(QString());
    m_owner.markSyncSuccess(AccountText::loggedOut);
    m_activityLog.appendActivityLog(
        ActivityText::categoryUser, AccountText::activityLoggedOut, {AccountText::activityLoggedOutDetail});
}

} // namespace quorvin
