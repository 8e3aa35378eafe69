/*
 * Implements the account sheet's rules on top of CloudAccount and the shared ContentViewState. The
 * getters derive texts and enabled states fresh from the account and the drafts on every call. The
 * actions either edit the state through ContentViewModel::edit or start an account operation. Each
 * action repeats the guard that its button's enabled state uses, for instance refusing a nickname
 * save while a profile save or refresh runs. Device sessions are matched by their trimmed session
 * ID. A removal first waits as a pending session in the state until it is confirmed.
 */
#include "ui/AccountPopoverModel.h"

#include "account/CloudAccount.h"
#include "platform/core/UnicodeText.h"
#include "sync/QuorvinMacService.h"
#include "ui/AccountInputRules.h"
#include "ui/CloudDeviceTexts.h"
#include "ui/ContentViewModel.h"
#include "ui/Strings.h"

#include <QUrlQuery>

namespace quorvin {

namespace {

// A missing session ID becomes an empty string, which the matching functions below treat as
// matching nothing.
QString trimmedSessionID(const CloudDeviceSessionPayload &session)
{
    return session.session_id.value_or(QString()).trimmed();
}

// Counted as a person sees the name, so an 80-character name of ideographs or emoji is still 80.
constexpr qsizetype maxNicknameCharacters = 80;

} // namespace

AccountPopoverModel::AccountPopoverModel(ContentViewModel &content)
    : m_content(content)
{
}

CloudAccount &AccountPopoverModel::account() const
{
    return m_content.service().account();
}

const ContentViewState &AccountPopoverModel::state() const
{
    return m_content.state();
}

bool AccountPopoverModel::isLoggedIn() const
{
    return m_content.isLoggedIn();
}

// Forwards the lambda unchanged to ContentViewModel::edit, so every change made here goes through
// the content model.
template <typename Edit> void AccountPopoverModel::edit(Edit &&change) const
{
    m_content.edit(std::forward<Edit>(change));
}

// ---- identity

QString AccountPopoverModel::accountToolbarTitle() const
{
    // The fallback order is trimmed nickname, then the formatted phone label, then the fixed
    // fallback title. A nickname of spaces only falls through to the phone.
    QString nickname = account().cloudProfileNickname().trimmed();
    if (!nickname.isEmpty()) {
        return nickname;
    }
    QString phone = AccountInputRules::formatPhoneDisplay(account().cloudPhoneDisplayLabel());
    if (!phone.isEmpty()) {
        return phone;
    }
    return UiText::accountTitleFallback;
}

QString AccountPopoverModel::accountAvatarInitial() const
{
    // Taking the first entry of UnicodeText::characters, rather than the first QChar, keeps a
    // character built from several UTF-16 units in one piece. An empty list gives an empty
    // initial.
    const QStringList characters = UnicodeText::characters(accountToolbarTitle().trimmed());
    return characters.isEmpty() ? QString() : characters.first().toUpper();
}

QString AccountPopoverModel::accountAvatarImageIdentity() const
{
    // A new refresh token alone yields a different key for the same address, and so does a new
    // address with the same token.
    return account().cloudProfileAvatarURL().trimmed() + u'|' + account().cloudProfileAvatarRefreshToken();
}

std::optional<QUrl> AccountPopoverModel::versionedAvatarImageURL(const QString &address, const QString &refreshToken)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const QString token = refreshToken.trimmed();
    // StrictMode makes a malformed address invalid instead of tolerating it. Such an address, or a
    // blank token, comes back as QUrl(trimmed) without the version item.
    QUrl url(trimmed, QUrl::StrictMode);
    if (token.isEmpty() || !url.isValid()) {
        return QUrl(trimmed);
    }
    QUrlQuery query(url);
    // Removing first leaves exactly one version item. For example, an address that already carries
    // one with an old token ends up with only the new token, placed last.
    query.removeAllQueryItems(UiText::accountAvatarVersionQueryItem);
    query.addQueryItem(UiText::accountAvatarVersionQueryItem, token);
    url.setQuery(query);
    return url;
}

std::optional<QUrl> AccountPopoverModel::avatarImageURL() const
{
    return versionedAvatarImageURL(account().cloudProfileAvatarURL(), account().cloudProfileAvatarRefreshToken());
}

QString AccountPopoverModel::passwordRowValue() const
{
    return account().cloudProfilePasswordSet() ? UiText::accountPasswordSet : UiText::accountPasswordNotSet;
}

// ---- the sheet

void AccountPopoverModel::appear()
{
    // Drafts and the settled status are reset before the silent refresh starts, so no old result
    // is shown while it runs.
    resetCloudProfileDrafts();
    clearSettledProfileStatus();
    account().refreshCloudProfileSilently();
}

void AccountPopoverModel::closeAccountPopover()
{
    // The phone, password and nickname editors are switched off with the sheet. The deletion flag
    // and a pending device removal are not touched here.
    edit([](ContentViewState &state) {
        state.showingPhoneEditor = false;
        state.showingPasswordEditor = false;
        state.isProfileNicknameEditing = false;
        state.showingAccountPopover = false;
    });
}

void AccountPopoverModel::resetCloudProfileDrafts()
{
    // Both values are read before the edit and captured by reference. The password editor's phone
    // draft is prefilled with the editable number, while every other phone and password draft is
    // emptied.
    const QString nickname = account().cloudProfileNickname();
    const QString phone = accountPhoneTextForEditing();
    edit([&](ContentViewState &state) {
        state.cloudProfileNicknameDraft = nickname;
        state.cloudProfilePhoneDraft.clear();
        state.cloudProfilePhoneCodeDraft.clear();
        state.cloudProfilePasswordDraft.clear();
        state.cloudProfilePasswordConfirmDraft.clear();
        state.cloudProfileCurrentPasswordDraft.clear();
        state.cloudProfilePasswordCodeDraft.clear();
        state.cloudProfilePasswordVerificationUsesCode = false;
        state.cloudProfilePasswordPhoneDraft = phone;
    });
}

void AccountPopoverModel::clearSettledProfileStatus()
{
    // A status from a save or refresh still in flight is kept; only a finished one is cleared.
    if (!account().isCloudProfileSaving() && !account().isCloudProfileRefreshing()) {
        account().setCloudProfileStatus(QString());
    }
}

void AccountPopoverModel::logout()
{
    if (!isLoggedIn()) {
        return;
    }
    // The sheet is hidden before the session is logged out.
    edit([](ContentViewState &state) { state.showingAccountPopover = false; });
    account().logoutCloudSession();
}

// ---- nickname

bool AccountPopoverModel::canOpenProfileNicknameEditor() const
{
    return isLoggedIn() && !account().isCloudProfileSaving();
}

void AccountPopoverModel::openProfileNicknameEditor()
{
    if (!canOpenProfileNicknameEditor()) {
        return;
    }
    const QString nickname = account().cloudProfileNickname();
    edit([&](ContentViewState &state) {
        state.cloudProfileNicknameDraft = nickname;
        state.isProfileNicknameEditing = true;
    });
    account().setCloudProfileStatus(QString());
}

void AccountPopoverModel::setNicknameDraft(const QString &text)
{
    if (state().cloudProfileNicknameDraft != text) {
        edit([&](ContentViewState &state) { state.cloudProfileNicknameDraft = text; });
    }
}

bool AccountPopoverModel::canAttemptProfileNicknameSave() const
{
    return isLoggedIn() && state().isProfileNicknameEditing && !account().isCloudProfileSaving()
        && !account().isCloudProfileRefreshing();
}

void AccountPopoverModel::saveProfileNickname()
{
    if (!canAttemptProfileNicknameSave()) {
        return;
    }
    // Example: a draft of "  Ann  " becomes "Ann". If that equals the trimmed current nickname, no
    // update is sent, yet the editor still closes.
    const QString nickname = state().cloudProfileNicknameDraft.trimmed();
    // An empty nickname, or one over the limit, reports a failure and returns early. The editor
    // stays open with the draft.
    if (nickname.isEmpty()) {
        account().setCloudProfileFailure(UiText::accountNicknameEmpty);
        return;
    }
    if (UnicodeText::characterCount(nickname) > maxNicknameCharacters) {
        account().setCloudProfileFailure(UiText::accountNicknameTooLong);
        return;
    }
    if (nickname != account().cloudProfileNickname().trimmed()) {
        // The current avatar address is passed along unchanged with the new nickname.
        account().updateCloudProfile(nickname, account().cloudProfileAvatarURL());
    }
    // The editor closes right after the update is started, before the account reports any outcome.
    edit([](ContentViewState &state) { state.isProfileNicknameEditing = false; });
}

// ---- avatar

bool AccountPopoverModel::canChangeAvatar() const
{
    return isLoggedIn() && !account().isCloudProfileSaving();
}

bool AccountPopoverModel::beginAvatarChoice()
{
    // A call made while the importer flag is already set is refused, so only one chooser runs at a
    // time.
    if (!canChangeAvatar() || state().showingAvatarFileImporter) {
        return false;
    }
    clearSettledProfileStatus();
    edit([](ContentViewState &state) { state.showingAvatarFileImporter = true; });
    return true;
}

void AccountPopoverModel::finishAvatarChoice(const AvatarImageChooser::Result &result)
{
    // The flag is cleared first, whatever the result, so a failed or empty choice can be started
    // again.
    edit([](ContentViewState &state) { state.showingAvatarFileImporter = false; });
    if (result.error) {
        account().setCloudProfileFailure(UiText::accountAvatarChooserFailedPrefix + *result.error);
        return;
    }
    // Only the first chosen file is uploaded; an empty list uploads nothing and reports nothing.
    if (!result.files.isEmpty()) {
        account().uploadCloudAvatar(result.files.first());
    }
}

// ---- phone row

QString AccountPopoverModel::accountPhoneTextForEditing() const
{
    return AccountInputRules::accountPhoneTextForEditing(
        account().cloudPhoneDisplayLabel(), account().cloudPhoneNumber());
}

QString AccountPopoverModel::accountPhoneText() const
{
    // With no label, the row shows a linked or not-confirmed text depending on cloudPhoneLinked().
    // While the number is hidden, it shows the formatted label as it is.
    const QString label = account().cloudPhoneDisplayLabel().trimmed();
    if (label.isEmpty()) {
        return account().cloudPhoneLinked() ? UiText::phoneLinked : UiText::phoneNotConfirmedHere;
    }
    if (!state().isAccountPhoneVisible) {
        return AccountInputRules::formatPhoneDisplay(label);
    }
    // A masked label hides what the eye should show: the stored number fills it in when it fits.
    const QString full = accountPhoneTextForEditing();
    return AccountInputRules::formatPhoneFullDisplay(label.contains(u'*') && !full.isEmpty() ? full : label);
}

bool AccountPopoverModel::canTogglePhoneVisibility() const
{
    // Only a non-blank label can be shown or hidden; without one the row shows a fixed text either
    // way.
    return !account().cloudPhoneDisplayLabel().trimmed().isEmpty();
}

void AccountPopoverModel::togglePhoneVisibility()
{
    if (canTogglePhoneVisibility()) {
        edit([](ContentViewState &state) { state.isAccountPhoneVisible = !state.isAccountPhoneVisible; });
    }
}

// ---- devices

bool AccountPopoverModel::isCurrentDeviceSession(const CloudDeviceSessionPayload &session) const
{
    const QString id = trimmedSessionID(session);
    // A blank ID never matches, even when the account's current session ID is empty too.
    return !id.isEmpty() && id == account().cloudSessionID();
}

bool AccountPopoverModel::isRemovingDeviceSession(const CloudDeviceSessionPayload &session) const
{
    const QString id = trimmedSessionID(session);
    return !id.isEmpty() && id == account().cloudDeviceRevokingSessionID();
}

bool AccountPopoverModel::canRemoveDeviceSession(const CloudDeviceSessionPayload &session) const
{
    // A session can be removed only if it has an ID, is not this device, and no other revoke is
    // running. This keeps it to one revoke at a time.
    return !trimmedSessionID(session).isEmpty() && account().cloudDeviceRevokingSessionID().isEmpty()
        && !isCurrentDeviceSession(session);
}

QString AccountPopoverModel::cloudDeviceTitle(const CloudDeviceSessionPayload &session) const
{
    const bool current = isCurrentDeviceSession(session);
    // Only the current device passes the local device name; other rows pass an empty name.
    return CloudDeviceTexts::cloudDeviceTitle(
        session, current, current ? account().currentMacDeviceDisplayName() : QString());
}

QString AccountPopoverModel::devicesRefreshLabel() const
{
    return account().isCloudDevicesRefreshing() ? UiText::devicesRefreshing : UiText::devicesRefresh;
}

bool AccountPopoverModel::canRefreshDevices() const
{
    // This is keyed on the auth token rather than isLoggedIn().
    return !account().cloudAuthToken().isEmpty() && !account().isCloudDevicesRefreshing();
}

void AccountPopoverModel::refreshDevices()
{
    if (canRefreshDevices()) {
        clearSettledProfileStatus();
        account().refreshCloudDevices();
    }
}

void AccountPopoverModel::requestDeviceRemoval(const CloudDeviceSessionPayload &session)
{
    if (canRemoveDeviceSession(session)) {
        clearSettledProfileStatus();
        // The whole session is copied into the state, where the sheet reads it to show its
        // confirmation.
        edit([&](ContentViewState &state) { state.pendingCloudDeviceRemoval = session; });
    }
}

bool AccountPopoverModel::isDeviceRemovalConfirmationShown() const
{
    return state().pendingCloudDeviceRemoval.has_value();
}

QString AccountPopoverModel::cloudDeviceRemovalConfirmationMessage() const
{
    const auto &pending = state().pendingCloudDeviceRemoval;
    return pending ? CloudDeviceTexts::cloudDeviceRemovalConfirmationMessage(pending->client_kind) : QString();
}

void AccountPopoverModel::confirmDeviceRemoval()
{
    // The pending session is copied by value, because resetting it in the state would otherwise
    // destroy what the revoke call reads.
    const auto pending = state().pendingCloudDeviceRemoval;
    if (!pending) {
        return;
    }
    edit([](ContentViewState &state) { state.pendingCloudDeviceRemoval.reset(); });
    // The ID is sent in trimmed form, the same form the matching functions compare.
    account().revokeCloudDeviceSession(trimmedSessionID(*pending));
}

void AccountPopoverModel::cancelDeviceRemoval()
{
    // Resetting only when something is set avoids an edit when nothing is pending.
    if (state().pendingCloudDeviceRemoval) {
        edit([](ContentViewState &state) { state.pendingCloudDeviceRemoval.reset(); });
    }
}

// ---- account deletion

bool AccountPopoverModel::canOpenAccountDeletion() const
{
    return isLoggedIn() && !account().isCloudAccountDeleting();
}

void AccountPopoverModel::openAccountDeletion()
{
    if (canOpenAccountDeletion()) {
        clearSettledProfileStatus();
        edit([](ContentViewState &state) { state.showingAccountDeletion = true; });
    }
}

void AccountPopoverModel::closeAccountDeletion()
{
    edit([](ContentViewState &state) { state.showingAccountDeletion = false; });
}

void AccountPopoverModel::accountDeleted()
{
    // Hides the whole sheet after a confirmed deletion, not just the deletion page.
    edit([](ContentViewState &state) { state.showingAccountPopover = false; });
}

} // namespace quorvin
