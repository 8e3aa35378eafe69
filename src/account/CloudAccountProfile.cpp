// The profile and linked identities, the avatar upload, the password change and phone linking.

#include "account/CloudAccount.h"

#include "account/CloudAccountCall.h"
#include "account/CloudAccountOwner.h"
#include "account/CloudAvatarImage.h"
#include "account/Strings.h"
#include "activity/ActivityLog.h"
#include "activity/Strings.h"
#include "cloud/CloudSyncClient.h"
#include "platform/concurrency/Spawn.h"
#include "platform/core/DiagnosticSink.h"
#include "platform/core/UnicodeText.h"
#include "platform/defaults/UserDefaults.h"

#include <QPointer>
#include <QTextBoundaryFinder>
#include <QUrlQuery>

namespace quorvin {

namespace {

// Characters as a person counts them when typing (grapheme clusters).
qsizetype characterCount(const QString &text)
{
    // Each step to the next grapheme boundary counts one character. The loop stops when no
    // boundary is left, so empty text gives 0, and a letter followed by a combining accent counts
    // as 1.
    qsizetype count = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0) {
        ++count;
    }
    return count;
}

QString trimmedOrEmpty(const std::optional<QString> &value)
{
    // An absent value and an empty one both come out as an empty string. Surrounding whitespace is
    // dropped, so a value of only spaces also ends up empty.
    return value.value_or(QString()).trimmed();
}

} // namespace

// ---- applying what the service says

QString CloudAccount::cloudProfileAvatarRefreshToken(const QString &avatarURL, const QString &updatedAt)
{
    // A non-empty update time always wins over anything in the URL. The URL is only consulted when
    // the service sent no time.
    if (!updatedAt.isEmpty()) {
        return updatedAt;
    }
    // Strict parsing: a URL that fails to parse skips the query search and falls through to
    // returning the URL text itself.
    const QUrl url(avatarURL, QUrl::StrictMode);
    if (url.isValid() && url.hasQuery()) {
        const QUrlQuery query(url);
        for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded)) {
            // Only the first item named by the version constant counts. If the URL's version item
            // holds 7, the token is "7", so a new picture at the same address still changes the
            // token.
            if (name == AccountText::avatarVersionQueryItem) {
                if (!value.isEmpty()) {
                    return value;
                }
                // An empty first version item ends the search; a later item of the same name is
                // not looked at, and the whole URL is returned.
                break;
            }
        }
    }
    // Without a time or a usable version item, the URL itself is the token. An empty URL therefore
    // gives an empty token.
    return avatarURL;
}

void CloudAccount::applyCloudProfileAnswer(const CloudUserProfileResponse &answer)
{
    applyCloudProfile(answer.profile);
    // Absent identities and an empty list are both skipped, so a profile answer never unlinks
    // anything by itself.
    if (answer.identities && !answer.identities->isEmpty()) {
        applyCloudIdentities(*answer.identities);
    }
}

void CloudAccount::applyCloudProfile(const std::optional<CloudUserProfilePayload> &profile)
{
    // Without a profile, nothing is published or stored, so the last known profile stays as it
    // was.
    if (!profile) {
        return;
    }
    const QString nickname = trimmedOrEmpty(profile->nickname);
    const QString avatarURL = trimmedOrEmpty(profile->avatar_url);
    const QString refreshToken = cloudProfileAvatarRefreshToken(avatarURL, trimmedOrEmpty(profile->updated_at));
    // A missing password flag counts as "no password set".
    const bool passwordSet = profile->password_set.value_or(false);
    // The published fields change first. The same four values then go to the user defaults, so the
    // next start restores what was shown.
    setCloudProfileNickname(nickname);
    setCloudProfileAvatarURL(avatarURL);
    setCloudProfileAvatarRefreshToken(refreshToken);
    setCloudProfilePasswordSet(passwordSet);
    m_defaults.setString(AccountText::keyProfileNickname, nickname);
    m_defaults.setString(AccountText::keyProfileAvatarURL, avatarURL);
    m_defaults.setString(AccountText::keyProfileAvatarRefreshToken, refreshToken);
    m_defaults.setBoolean(AccountText::keyProfilePasswordSet, passwordSet);
}

void CloudAccount::applyCloudIdentities(const QList<CloudIdentityPayload> &identities)
{
    // All four values start unlinked and empty. A provider missing from the list therefore ends up
    // unlinked.
    bool huaweiLinked = false;
    QString huaweiLabel;
    bool phoneLinked = false;
    QString phoneLabel;
    for (const CloudIdentityPayload &identity : identities) {
        // Providers are compared trimmed and lowercased, and unknown providers are ignored. With
        // two entries of one provider, the label of the later one is kept.
        const QString provider = trimmedOrEmpty(identity.provider).toLower();
        const QString label = trimmedOrEmpty(identity.display_label);
        if (provider == AccountText::providerHuaweiAccount) {
            huaweiLinked = true;
            huaweiLabel = label;
        } else if (provider == AccountText::providerPhone) {
            phoneLinked = true;
            phoneLabel = label;
        }
    }
    setCloudHuaweiAccountLinked(huaweiLinked);
    setCloudHuaweiAccountDisplayLabel(huaweiLabel);
    setCloudPhoneLinked(phoneLinked);
    setCloudPhoneDisplayLabel(phoneLabel);
    m_defaults.setBoolean(AccountText::keyHuaweiAccountLinked, huaweiLinked);
    m_defaults.setString(AccountText::keyHuaweiAccountDisplayLabel, huaweiLabel);
    m_defaults.setBoolean(AccountText::keyPhoneLinked, phoneLinked);
    m_defaults.setString(AccountText::keyPhoneDisplayLabel, phoneLabel);
}

// ---- profile

QCoro::Task<void> CloudAccount::refreshCloudProfile(QString trigger, bool updateStatus)
{
    // A refresh already in flight makes every later call return silently, whatever its
    // updateStatus.
    if (m_isCloudProfileRefreshing) {
        co_return;
    }
    const QString baseURL = normalizedCloudBaseURL();
    const QString token = currentToken();
    if (baseURL.isEmpty() || token.isEmpty()) {
        // Only a refresh that reports its status shows the missing token. The silent account-sheet
        // reload stays quiet.
        if (updateStatus) {
            setCloudProfileFailure(AccountText::missingSyncToken);
        }
        co_return;
    }
    setIsCloudProfileRefreshing(true);
    // The scope is handed the reset of the flag set just above, so the flag is cleared again on
    // the paths out of this task, including the stale one.
    const BusyScope busy(this, [](CloudAccount &account) { account.setIsCloudProfileRefreshing(false); });
    const auto reply = co_await awaitReply(
        baseURL, token, OnTokenChange::drop, [](const CloudSyncClient &client) { return client.profile(); });
    // gone: the account was destroyed. stale: the token changed while waiting, so the answer
    // belongs to another account and is dropped.
    if (reply.gone || reply.stale) {
        co_return;
    }
    if (!reply.failure) {
        applyCloudProfileAnswer(*reply.value);
        m_log.appendLog(AccountText::logProfileRefreshedPrefix + trigger + AccountText::logProfileRefreshedSuffix);
        // The silent reload never touches the sync result; only a refresh that reports its status
        // marks success.
        if (updateStatus) {
            setCloudProfileStatus(AccountText::profileRefreshed);
            m_owner.markSyncSuccess(AccountText::profileRefreshed);
        }
    } else if (!handleCloudAccessFailure(reply.failure, trigger)) {
        const QString description = errorDescription(reply.failure);
        setCloudProfileFailure(description);
        m_log.appendLog(
            AccountText::logProfileRefreshFailedPrefix + trigger + AccountText::logFailureSeparator + description);
    }
}

void CloudAccount::refreshCloudProfileSilently()
{
    // Fire-and-forget: the task runs without reporting its status.
    spawn(refreshCloudProfile(AccountText::triggerAccountPopover, false), AccountText::taskAccount);
}

void CloudAccount::updateCloudProfile(const QString &nickname, const QString &avatarURL)
{
    // Profile, avatar and password operations share one saving flag. While any of them runs, a new
    // request is ignored.
    if (m_isCloudProfileSaving) {
        return;
    }
    const QString trimmedNickname = nickname.trimmed();
    const QString trimmedAvatarURL = avatarURL.trimmed();
    CloudUserProfilePayload local;
    local.nickname = trimmedNickname;
    local.avatar_url = trimmedAvatarURL;
    // The local payload carries the current password flag so that applying it does not reset that
    // flag. It has no update time, so the avatar token is derived from the URL.
    local.password_set = m_cloudProfilePasswordSet;
    // Applied and persisted before any upload, so the edit survives a missing token or a failed
    // upload.
    applyCloudProfile(local);
    setCloudProfileStatus(AccountText::statusProfileSavedUploading);
    m_owner.markSyncSuccess(AccountText::profileSavedLocally);

    const QString baseURL = normalizedCloudBaseURL();
    const QString token = currentToken();
    if (baseURL.isEmpty() || token.isEmpty()) {
        // The local save stands; only the upload is reported as failed.
        setCloudProfileFailure(AccountText::statusProfileUploadFailedPrefix + AccountText::missingSyncToken);
        return;
    }
    // The flag is set only once a task is actually spawned; that task's scope clears it.
    setIsCloudProfileSaving(true);
    spawn(runCloudProfileUpdate(baseURL, token, trimmedNickname, trimmedAvatarURL), AccountText::taskAccount);
}

QCoro::Task<void> CloudAccount::runCloudProfileUpdate(
    QString baseURL, QString token, QString nickname, QString avatarURL)
{
    const BusyScope busy(this, [](CloudAccount &account) { account.setIsCloudProfileSaving(false); });
    CloudUserProfileUpdateRequest update;
    update.nickname = nickname;
    update.avatar_url = avatarURL;
    const auto reply = co_await awaitReply(baseURL, token, OnTokenChange::drop,
        [&update](const CloudSyncClient &client) { return client.updateProfile(update); });
    if (reply.gone || reply.stale) {
        co_return;
    }
    if (!reply.failure) {
        applyCloudProfileAnswer(*reply.value);
        setCloudProfileStatus(AccountText::profileSavedAndUploaded);
        m_log.appendLog(AccountText::logProfileUpdated);
        m_owner.markSyncSuccess(AccountText::profileSavedAndUploaded);
    } else if (handleCloudAccessFailure(reply.failure, AccountText::triggerProfileUpdate)) {
        setCloudProfileFailure(AccountText::statusSessionExpiredSignInAgain);
    } else {
        const QString description = errorDescription(reply.failure);
        setCloudProfileFailure(AccountText::statusProfileUploadFailedPrefix + description);
        m_log.appendLog(AccountText::logProfileUpdateFailed + description);
    }
}

// ---- avatar

QByteArray CloudAccount::jpegAvatarData(const QByteArray &data, int maxDimension)
{
    return CloudAvatarImage::jpegAvatarData(data, maxDimension);
}

void CloudAccount::uploadCloudAvatar(const QUrl &url)
{
    if (m_isCloudProfileSaving) {
        return;
    }
    const QString baseURL = normalizedCloudBaseURL();
    const QString token = currentToken();
    if (baseURL.isEmpty() || token.isEmpty()) {
        setCloudProfileFailure(AccountText::missingSyncToken);
        return;
    }
    // A URL without a scheme is taken as a plain path; one of another scheme names no file here.
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.scheme().isEmpty() ? url.path() : QString();
    CloudUserAvatarUploadRequest upload;
    try {
        // The picture is read and encoded before anything is marked busy. Whatever this throws
        // becomes the profile failure text, and there is nothing to undo.
        upload = CloudAvatarImage::avatarUploadRequest(path);
    } catch (...) {
        setCloudProfileFailure(errorDescription(std::current_exception()));
        return;
    }
    setIsCloudProfileSaving(true);
    setCloudProfileStatus(AccountText::statusAvatarUploading);
    spawn(runCloudAvatarUpload(baseURL, token, upload.content_type, upload.data_base64), AccountText::taskAccount);
}

QCoro::Task<void> CloudAccount::runCloudAvatarUpload(
    QString baseURL, QString token, QString contentType, QString dataBase64)
{
    const BusyScope busy(this, [](CloudAccount &account) { account.setIsCloudProfileSaving(false); });
    const auto reply = co_await awaitReply(baseURL, token, OnTokenChange::drop,
        [&](const CloudSyncClient &client) { return client.uploadCloudAvatar(contentType, dataBase64); });
    if (reply.gone || reply.stale) {
        co_return;
    }
    if (!reply.failure) {
        applyCloudProfileAnswer(*reply.value);
        setCloudProfileStatus(AccountText::avatarSaved);
        m_log.appendLog(AccountText::logAvatarUploaded);
        m_owner.markSyncSuccess(AccountText::avatarSaved);
        // Only the avatar upload and the phone link also add an entry to the user-facing activity
        // log.
        m_activityLog.appendActivityLog(ActivityText::categoryUser, AccountText::avatarSaved, {});
    } else if (handleCloudAccessFailure(reply.failure, AccountText::triggerAvatarUpload)) {
        setCloudProfileFailure(AccountText::statusSessionExpiredSignInAgain);
    } else {
        const QString description = errorDescription(reply.failure);
        setCloudProfileFailure(AccountText::statusAvatarUploadFailedPrefix + description);
        m_log.appendLog(AccountText::logAvatarUploadFailed + description);
    }
}

// ---- password

void CloudAccount::updateCloudPassword(const QString &newPassword, const QString &currentPassword,
    const QString &verificationPhone, const QString &verificationCode, bool usePhoneCodeVerification)
{
    if (m_isCloudProfileSaving) {
        return;
    }
    // Length is counted in grapheme clusters and before any trimming. The new password is sent
    // untrimmed, unlike the other fields, so "abc 1234" counts as 8 and passes.
    if (characterCount(newPassword) < 8) {
        setCloudProfileFailure(AccountText::passwordTooShort);
        return;
    }
    const QString baseURL = normalizedCloudBaseURL();
    const QString token = currentToken();
    if (baseURL.isEmpty() || token.isEmpty()) {
        setCloudProfileFailure(AccountText::missingSyncToken);
        return;
    }
    // The phone path is forced when no password is set yet, since there is nothing current to
    // check. For example, password_set false with usePhoneCodeVerification false still takes the
    // phone path.
    const bool phonePath = !m_cloudProfilePasswordSet || usePhoneCodeVerification;
    const QString current = currentPassword.trimmed();
    const QString phone = verificationPhone.trimmed();
    const QString code = verificationCode.trimmed();
    // The challenge comes from the published state left by an earlier code request, not from the
    // caller.
    const QString challengeID = m_cloudPhoneChallengeID.trimmed();
    if (!phonePath) {
        if (current.isEmpty()) {
            setCloudProfileFailure(AccountText::enterCurrentPassword);
            return;
        }
        setIsCloudProfileSaving(true);
        setCloudProfileStatus(AccountText::statusUpdatingPassword);
    } else {
        // The code must be exactly 6 characters, and a challenge must already exist.
        if (phone.isEmpty() || characterCount(code) != 6 || challengeID.isEmpty()) {
            setCloudProfileFailure(AccountText::verifyByPhoneCodeFirst);
            return;
        }
        setIsCloudProfileSaving(true);
        setCloudProfileStatus(AccountText::statusVerifyingPhone);
    }
    spawn(runCloudPasswordUpdate(baseURL, token, phonePath, newPassword, current, phone, challengeID, code),
        AccountText::taskAccount);
}

QCoro::Task<void> CloudAccount::runCloudPasswordUpdate(QString baseURL, QString token, bool phonePath,
    QString newPassword, QString currentPassword, QString phone, QString challengeID, QString code)
{
    const BusyScope busy(this, [](CloudAccount &account) { account.setIsCloudProfileSaving(false); });
    std::exception_ptr failure;
    if (phonePath) {
        // On the phone path the code is verified first. A failed verification skips the profile
        // update and goes straight to the failure branch below.
        const auto verified = co_await awaitReply(baseURL, token, OnTokenChange::drop,
            [&](const CloudSyncClient &client) { return client.verifyLinkedPhoneCode(phone, challengeID, code); });
        if (verified.gone || verified.stale) {
            co_return;
        }
        failure = verified.failure;
        if (!failure) {
            setCloudProfileStatus(AccountText::statusPhoneVerifiedUpdatingPassword);
        }
    }
    // Holds the update's answer. It is filled and dereferenced only when no failure was recorded.
    std::optional<CloudUserProfileResponse> answer;
    if (!failure) {
        CloudUserProfileUpdateRequest update;
        update.new_password = newPassword;
        if (!phonePath) {
            // The current password is sent only on the password path; the phone path proves
            // identity with the verified code instead.
            update.current_password = currentPassword;
        }
        auto reply = co_await awaitReply(baseURL, token, OnTokenChange::drop,
            [&update](const CloudSyncClient &client) { return client.updateProfile(update); });
        if (reply.gone || reply.stale) {
            co_return;
        }
        answer = std::move(reply.value);
        failure = reply.failure;
    }
    if (!failure) {
        applyCloudProfileAnswer(*answer);
        if (phonePath) {
            // The used challenge and hint are cleared, so a second change needs a fresh code.
            setCloudPhoneChallengeID(QString());
            setCloudPhoneCodeHint(QString());
        }
        setCloudProfileStatus(AccountText::passwordUpdated);
        m_log.appendLog(AccountText::logPasswordUpdated);
        m_owner.markSyncSuccess(AccountText::passwordUpdated);
    } else {
        // A 401 here is the service refusing the proof, not the session: no sign-out.
        const QString description = errorDescription(failure);
        setCloudProfileFailure(description);
        m_log.appendLog(AccountText::logPasswordUpdateFailed + description);
    }
}

// ---- phone

void CloudAccount::linkCloudPhoneCode(const QString &phoneNumber, const QString &code)
{
    const QString phone = phoneNumber.trimmed();
    const QString trimmedCode = code.trimmed();
    const QString challengeID = m_cloudPhoneChallengeID.trimmed();
    // Input is checked before the busy state, so a validation message shows even while another
    // code operation runs.
    if (phone.isEmpty() || characterCount(trimmedCode) != 6 || challengeID.isEmpty()) {
        setCloudPhoneLoginStatus(AccountText::enterPhoneAndCodeFirst);
        return;
    }
    // Only one code operation runs at a time; a link asked for during a code request or login is
    // ignored.
    if (m_phoneCodeActivity != PhoneCodeActivity::idle) {
        return;
    }
    const QString baseURL = normalizedCloudBaseURL();
    const QString token = currentToken();
    if (baseURL.isEmpty() || token.isEmpty()) {
        setCloudPhoneLoginStatus(AccountText::missingSyncToken);
        // Unlike the profile operations, a missing token here also marks the sync result as
        // failed.
        m_owner.markSyncFailure(AccountText::missingSyncToken);
        return;
    }
    beginPhoneCodeActivity(PhoneCodeActivity::verifying);
    setCloudPhoneLoginStatus(AccountText::statusVerifyingPhone);
    spawn(runCloudPhoneLink(baseURL, token, phone, challengeID, trimmedCode), AccountText::taskAccount);
}

QCoro::Task<void> CloudAccount::runCloudPhoneLink(
    QString baseURL, QString token, QString phone, QString challengeID, QString code)
{
    const BusyScope busy(
        this, [](CloudAccount &account) { account.endPhoneCodeActivity(PhoneCodeActivity::verifying); });
    const auto reply = co_await awaitReply(baseURL, token, OnTokenChange::drop,
        [&](const CloudSyncClient &client) { return client.linkWithPhoneCode(phone, challengeID, code); });
    if (reply.gone || reply.stale) {
        co_return;
    }
    if (!reply.failure) {
        applyCloudIdentities({reply.value->identity});
        // The number remembered is the one typed for the link, kept only if it has the
        // mobile-number shape.
        rememberCloudPhoneNumber(phone);
        setCloudPhoneChallengeID(QString());
        setCloudPhoneCodeHint(QString());
        setCloudPhoneLoginStatus(AccountText::phoneSaved);
        m_log.appendLog(AccountText::logPhoneLinked);
        m_owner.markSyncSuccess(AccountText::phoneSaved);
        m_activityLog.appendActivityLog(ActivityText::categoryUser, AccountText::phoneSaved, {});
    } else {
        const QString description = errorDescription(reply.failure);
        setCloudPhoneLoginStatus(description);
        m_log.appendLog(AccountText::logPhoneLinkFailed + description);
        m_owner.markSyncFailure(AccountText::phoneSaveFailed);
    }
}

void CloudAccount::rememberCloudPhoneNumber(const QString &phoneNumber)
{
    QString number = UnicodeText::numericCharacters(phoneNumber);
    // A 13-character result starting with "86" loses those two, so "8613800000000" becomes
    // "13800000000".
    if (UnicodeText::characterCount(number) == 13 && UnicodeText::hasCharacterPrefix(number, QStringLiteral("86"))) {
        number = UnicodeText::droppingFirstCharacters(number, 2);
    }
    // Only 11 characters starting with "1" are kept. Anything else leaves the earlier number
    // published and stored.
    if (UnicodeText::characterCount(number) == 11 && UnicodeText::hasCharacterPrefix(number, QStringLiteral("1"))) {
        setCloudPhoneNumber(number);
        m_defaults.setString(AccountText::keyPhoneNumber, number);
    }
}

} // namespace quorvin
