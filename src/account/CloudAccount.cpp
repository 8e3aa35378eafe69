/*
 * Holds the signed-in cloud account: the auth token, user, session, profile and linked-phone
 * fields, read from user defaults at construction and changed through setters that publish and
 * signal changes. The token is normalized to its valid prefix, and a hash marker of it is
 * persisted beside it. Whenever the marker differs from the stored one, the sync state is cleared
 * and its push cursor flagged for rebase, so cloud state from one token does not carry over to
 * another. Applying an empty token also wipes every account field and its persisted keys. A 401
 * error is turned into sign-out. Clients made here carry the account's cancel token, which the
 * destructor cancels.
 */
#include "account/CloudAccount.h"

#include "account/CloudAccountOwner.h"
#include "account/Fnv1aHash.h"
#include "account/ShortCloudIdentifier.h"
#include "account/Strings.h"
#include "cloud/CloudHTTPError.h"
#include "cloud/CloudSyncClient.h"
#include "matching/CloudSyncState.h"
#include "platform/core/DiagnosticSink.h"
#include "platform/defaults/UserDefaults.h"

#include <QRegularExpression>

namespace quorvin {

CloudAccount::CloudAccount(UserDefaults &defaults, CloudSyncState &syncState, DiagnosticSink &log,
    ActivityLog &activityLog, CloudAccountOwner &owner, HttpSession &http, Clock &clock,
    const DeviceIdentitySource &deviceSource, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_syncState(syncState)
    , m_log(log)
    , m_activityLog(activityLog)
    , m_owner(owner)
    , m_http(http)
    , m_clock(clock)
    , m_deviceIdentity(defaults, deviceSource)
{
    // Missing keys read as an empty string or false, so without stored values the account starts
    // signed out with every flag off.
    auto text = [&defaults](const QString &key) { return defaults.string(key).value_or(QString()); };
    auto flag = [&defaults](const QString &key) { return defaults.boolean(key).value_or(false); };
    m_cloudAuthToken = text(AccountText::keyAuthToken);
    m_cloudUserID = text(AccountText::keyUserID);
    m_cloudProfileNickname = text(AccountText::keyProfileNickname);
    m_cloudProfileAvatarURL = text(AccountText::keyProfileAvatarURL);
    m_cloudProfileAvatarRefreshToken = text(AccountText::keyProfileAvatarRefreshToken);
    m_cloudProfilePasswordSet = flag(AccountText::keyProfilePasswordSet);
    m_cloudSessionID = text(AccountText::keySessionID);
    m_cloudSessionDeviceID = text(AccountText::keySessionDeviceID);
    m_cloudSessionClientKind = text(AccountText::keySessionClientKind);
    m_cloudHuaweiAccountLinked = flag(AccountText::keyHuaweiAccountLinked);
    m_cloudHuaweiAccountDisplayLabel = text(AccountText::keyHuaweiAccountDisplayLabel);
    m_cloudPhoneLinked = flag(AccountText::keyPhoneLinked);
    m_cloudPhoneDisplayLabel = text(AccountText::keyPhoneDisplayLabel);
    m_cloudPhoneNumber = text(AccountText::keyPhoneNumber);
    m_cloudAuthTokenMarker = text(AccountText::keyAuthTokenMarker);
}

CloudAccount::~CloudAccount()
{
    // Clients from makeClient hold this lifetime's token, so cancelling it here reaches their
    // pending work.
    m_lifetime.cancel();
}

QString CloudAccount::currentToken() const
{
    return normalizeCloudAuthTokenValue(m_cloudAuthToken);
}

// An empty current token counts as a match for any token passed in.
bool CloudAccount::isCurrentOrSignedOut(const QString &token) const
{
    const QString current = currentToken();
    return current.isEmpty() || current == token;
}

QString CloudAccount::normalizedCloudBaseURL() const
{
    return quorvin::normalizedCloudBaseURL(m_defaults);
}

CloudSyncClient CloudAccount::makeClient(const QString &baseURL, const QString &token) const
{
    CloudSyncClient client(m_http, baseURL, token, m_clock);
    client.setCancelToken(m_lifetime.token());
    return client;
}

QString CloudAccount::deviceLabel()
{
    const QString label = currentMacDeviceDisplayName();
    return label.isEmpty() ? AccountText::deviceLabelFallback : label;
}

// The session's device id wins when it is set; otherwise the id is derived from the user id.
QString CloudAccount::currentCloudDeviceIDForOwnEdits()
{
    if (QString session = m_cloudSessionDeviceID.trimmed(); !session.isEmpty()) {
        return session;
    }
    return mqvCloudDeviceID(m_cloudUserID);
}

// ---- the token

QString CloudAccount::normalizeCloudAuthTokenValue(const QString &value)
{
    // Surrounding whitespace is dropped first; blank input yields an empty token.
    const auto text = value.trimmed();
    if (text.isEmpty()) {
        return {};
    }
    // The expression is compiled once and shared. The first match of the pattern is returned as
    // the token.
    static const QRegularExpression tokenPattern(AccountText::tokenPattern);
    if (const auto match = tokenPattern.match(text); match.hasMatch()) {
        return match.captured(0);
    }
    // Without a match, the token is the leading run of allowed characters, cut at the first
    // character outside that set. A text whose first character is not allowed yields an empty
    // token.
    qsizetype length = 0;
    while (length < text.size() && AccountText::tokenCharacters.contains(text.at(length))) {
        ++length;
    }
    return text.left(length);
}

QString CloudAccount::fnv1aHashString(const QString &text)
{
    return quorvin::fnv1aHashString(text);
}

QString CloudAccount::cloudAuthTokenMarkerValue(const QString &token)
{
    // A blank token gives an empty marker, so signed-out state persists an empty marker rather
    // than a hash.
    const auto text = token.trimmed();
    return text.isEmpty() ? QString() : fnv1aHashString(text);
}

void CloudAccount::setCloudAuthTokenValue(const QString &value)
{
    // The signal fires only when publish reports that the value changed.
    if (publish(m_cloudAuthToken, value)) {
        Q_EMIT cloudAuthTokenChanged(value);
    }
}

void CloudAccount::normalizePersistedCloudAuthTokenIfNeeded()
{
    // The persisted token is rewritten and logged only when normalizing changes it. The log line
    // says whether the result became empty.
    const auto normalized = normalizeCloudAuthTokenValue(m_cloudAuthToken);
    if (normalized == m_cloudAuthToken) {
        return;
    }
    setCloudAuthTokenValue(normalized);
    m_defaults.setString(AccountText::keyAuthToken, normalized);
    m_log.appendLog(normalized.isEmpty() ? AccountText::logTokenNormalizedEmpty : AccountText::logTokenNormalized);
}

void CloudAccount::reconcileCloudSyncStateWithAuthToken()
{
    // The marker is taken from the normalized token, so stray characters around the same token do
    // not count as a change.
    const auto marker = cloudAuthTokenMarkerValue(normalizeCloudAuthTokenValue(m_cloudAuthToken));
    if (marker == m_cloudAuthTokenMarker) {
        return;
    }
    m_cloudAuthTokenMarker = marker;
    m_defaults.setString(AccountText::keyAuthTokenMarker, marker);
    // Both the rebase flag and the clear happen only when the marker moved; the reason given says
    // whether the token is gone or has a new identity.
    m_syncState.setCloudPushCursorNeedsRebase(true);
    m_syncState.clearCloudSyncState(
        marker.isEmpty() ? AccountText::clearTokenUnavailable : AccountText::clearTokenIdentityChanged);
}

void CloudAccount::applyCloudAuthToken(const QString &token, const QString &logMessage)
{
    // The old marker is taken before any state changes, so it can be compared with the new token's
    // marker below.
    const auto oldMarker = m_cloudAuthTokenMarker;
    if (token != m_cloudAuthToken) {
        // A pass still running for the old token must not write its results into the new state.
        m_syncState.raiseSyncStateEpoch();
    }
    setCloudAuthTokenValue(token);
    m_defaults.setString(AccountText::keyAuthToken, token);
    m_log.appendLog(logMessage);
    // The account fields are wiped before the marker check, so listeners to the sync-state clear
    // already see a signed-out account.
    if (token.isEmpty()) {
        clearCloudAccountState();
    }
    const auto marker = cloudAuthTokenMarkerValue(token);
    // Re-applying the same token leaves the marker unchanged, so the sync state is kept.
    if (marker != oldMarker) {
        m_cloudAuthTokenMarker = marker;
        m_defaults.setString(AccountText::keyAuthTokenMarker, marker);
        m_syncState.setCloudPushCursorNeedsRebase(true);
        m_syncState.clearCloudSyncState(
            token.isEmpty() ? AccountText::clearTokenCleared : AccountText::clearTokenChanged);
    }
    // The owner is told last, once the token, marker and sync state all agree.
    m_owner.cloudAuthTokenApplied();
}

void CloudAccount::clearCloudAccountState()
{
    // In-memory fields are published first, then the persisted keys follow. Flags are written as
    // false rather than removed, and either way they read back as false.
    setCloudUserID({});
    setCloudSessionID({});
    setCloudSessionDeviceID({});
    setCloudSessionClientKind({});
    setCloudProfileNickname({});
    setCloudProfileAvatarURL({});
    setCloudProfileAvatarRefreshToken({});
    setCloudProfilePasswordSet(false);
    setCloudHuaweiAccountLinked(false);
    setCloudHuaweiAccountDisplayLabel({});
    setCloudPhoneLinked(false);
    setCloudPhoneDisplayLabel({});
    setCloudPhoneNumber({});
    setCloudDeviceSessions({});
    setIsCloudDevicesRefreshing(false);
    setIsCloudProfileRefreshing(false);
    setIsCloudProfileSaving(false);
    setCloudProfileStatus({});
    setCloudDeviceRevokingSessionID({});
    setCloudPhoneLoginStatus({});
    setCloudPhoneCodeHint({});
    setCloudPhoneChallengeID({});
    publish(m_phoneCodeActivity, PhoneCodeActivity::idle);
    setIsCloudPasswordLoggingIn(false);

    m_defaults.remove(AccountText::keyUserID);
    m_defaults.remove(AccountText::keySessionID);
    m_defaults.remove(AccountText::keySessionDeviceID);
    m_defaults.remove(AccountText::keySessionClientKind);
    m_defaults.remove(AccountText::keyProfileNickname);
    m_defaults.remove(AccountText::keyProfileAvatarURL);
    m_defaults.remove(AccountText::keyProfileAvatarRefreshToken);
    m_defaults.setBoolean(AccountText::keyProfilePasswordSet, false);
    m_defaults.setBoolean(AccountText::keyHuaweiAccountLinked, false);
    m_defaults.remove(AccountText::keyHuaweiAccountDisplayLabel);
    m_defaults.setBoolean(AccountText::keyPhoneLinked, false);
    m_defaults.remove(AccountText::keyPhoneDisplayLabel);
    m_defaults.remove(AccountText::keyPhoneNumber);
}

bool CloudAccount::handleCloudAccessFailure(const std::exception &error, const QString &trigger)
{
    // Only a known Error carrying HTTP status 401 is handled here. Anything else returns false and
    // is left to the caller.
    const auto *known = dynamic_cast<const Error *>(&error);
    if (!known || !CloudHTTPError::hasStatus(*known, 401)) {
        return false;
    }
    // Signing out goes through applyCloudAuthToken with an empty token, so the account fields,
    // marker and sync state are all cleared in one step.
    applyCloudAuthToken(QString(), AccountText::logTokenInvalidPrefix + trigger + AccountText::logTokenInvalidSuffix);
    m_owner.markSyncFailure(AccountText::sessionExpired);
    return true;
}

void CloudAccount::resetCloudSyncStateForUserChangeIfNeeded(const QString &nextUserID, const QString &reason)
{
    const QString previous = m_cloudUserID.trimmed();
    const QString next = nextUserID.trimmed();
    // An empty incoming id changes nothing. For example, "u1" then "u2" clears the state with both
    // short ids in the reason, "u1" then "u1" keeps it, and no prior id with held state clears it
    // as the user having been resolved.
    if (next.isEmpty()) {
        return;
    }
    if (!previous.isEmpty() && previous != next) {
        m_syncState.setCloudPushCursorNeedsRebase(true);
        m_syncState.clearCloudSyncState(reason + AccountText::userChangedInfix + shortCloudIdentifier(previous)
            + AccountText::userChangedArrow + shortCloudIdentifier(next) + AccountText::userChangedSuffix);
        return;
    }
    if (previous.isEmpty() && m_syncState.holdsState()) {
        m_syncState.setCloudPushCursorNeedsRebase(true);
        m_syncState.clearCloudSyncState(reason + AccountText::userResolvedSuffix);
    }
}

// ---- published account setters

void CloudAccount::setCloudUserID(const QString &value)
{
    publish(m_cloudUserID, value);
}

void CloudAccount::setCloudSessionID(const QString &value)
{
    publish(m_cloudSessionID, value);
}

void CloudAccount::setCloudSessionDeviceID(const QString &value)
{
    publish(m_cloudSessionDeviceID, value);
}

void CloudAccount::setCloudSessionClientKind(const QString &value)
{
    publish(m_cloudSessionClientKind, value);
}

void CloudAccount::setCloudPhoneLoginStatus(const QString &value)
{
    if (publish(m_cloudPhoneLoginStatus, value)) {
        Q_EMIT cloudPhoneLoginStatusChanged(value);
    }
}

void CloudAccount::setCloudPhoneCodeHint(const QString &value)
{
    publish(m_cloudPhoneCodeHint, value);
}

void CloudAccount::setCloudPhoneChallengeID(const QString &value)
{
    publish(m_cloudPhoneChallengeID, value);
}

void CloudAccount::beginPhoneCodeActivity(PhoneCodeActivity activity)
{
    publish(m_phoneCodeActivity, activity);
}

void CloudAccount::endPhoneCodeActivity(PhoneCodeActivity activity)
{
    // Resetting only when the given activity is still current means that ending an older activity
    // after a newer one began leaves the newer one running.
    if (m_phoneCodeActivity == activity) {
        publish(m_phoneCodeActivity, PhoneCodeActivity::idle);
    }
}

void CloudAccount::setIsCloudPasswordLoggingIn(bool value)
{
    publish(m_isCloudPasswordLoggingIn, value);
}

void CloudAccount::setCloudDeviceSessions(const QList<CloudDeviceSessionPayload> &value)
{
    // The list is assigned and the change signalled every time, without publish's equality check.
    m_cloudDeviceSessions = value;
    Q_EMIT changed();
}

void CloudAccount::setIsCloudDevicesRefreshing(bool value)
{
    publish(m_isCloudDevicesRefreshing, value);
}

void CloudAccount::setCloudDeviceRevokingSessionID(const QString &value)
{
    publish(m_cloudDeviceRevokingSessionID, value);
}

void CloudAccount::setCloudProfileNickname(const QString &value)
{
    if (publish(m_cloudProfileNickname, value)) {
        Q_EMIT cloudProfileNicknameChanged(value);
    }
}

void CloudAccount::setCloudProfileAvatarURL(const QString &value)
{
    publish(m_cloudProfileAvatarURL, value);
}

void CloudAccount::setCloudProfileAvatarRefreshToken(const QString &value)
{
    publish(m_cloudProfileAvatarRefreshToken, value);
}

void CloudAccount::setCloudProfilePasswordSet(bool value)
{
    publish(m_cloudProfilePasswordSet, value);
}

void CloudAccount::setCloudHuaweiAccountLinked(bool value)
{
    publish(m_cloudHuaweiAccountLinked, value);
}

void CloudAccount::setCloudHuaweiAccountDisplayLabel(const QString &value)
{
    publish(m_cloudHuaweiAccountDisplayLabel, value);
}

void CloudAccount::setCloudPhoneLinked(bool value)
{
    publish(m_cloudPhoneLinked, value);
}

void CloudAccount::setCloudPhoneDisplayLabel(const QString &value)
{
    publish(m_cloudPhoneDisplayLabel, value);
}

void CloudAccount::setCloudPhoneNumber(const QString &value)
{
    publish(m_cloudPhoneNumber, value);
}

void CloudAccount::setIsCloudProfileRefreshing(bool value)
{
    publish(m_isCloudProfileRefreshing, value);
}

void CloudAccount::setIsCloudProfileSaving(bool value)
{
    publish(m_isCloudProfileSaving, value);
}

void CloudAccount::setCloudProfileStatus(const QString &value)
{
    // The failure flag is set before the text, so listeners on the status signal see the matching
    // flag. If only the flag changes and the text is the same, no status signal fires.
    publish(m_cloudProfileStatusIsFailure, false);
    if (publish(m_cloudProfileStatus, value)) {
        Q_EMIT cloudProfileStatusChanged(value);
    }
}

void CloudAccount::setCloudProfileFailure(const QString &value)
{
    // This shares one text field with setCloudProfileStatus; only the flag tells a failure from a
    // plain status.
    publish(m_cloudProfileStatusIsFailure, true);
    if (publish(m_cloudProfileStatus, value)) {
        Q_EMIT cloudProfileStatusChanged(value);
    }
}

void CloudAccount::setIsCloudAccountDeleting(bool value)
{
    publish(m_isCloudAccountDeleting, value);
}

} // namespace quorvin
