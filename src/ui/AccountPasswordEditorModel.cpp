/*
 * Drives the password editor. It keeps the editor's drafts and chosen mode in the shared
 * ContentViewState through m_content.edit, and reads the request flags, phone challenge ID and
 * code hint from the CloudAccount reached through the popover. The user proves identity with
 * either the current password, offered only when the account already has one, or a phone code
 * whose challenge ID the account holds after requestCode. The view calls the setters as the user
 * types and reads the can, label and help methods on each render. saveCloudPassword hands the
 * drafts to the account and then clears them.
 */
#include "ui/AccountPasswordEditorModel.h"

#include "account/CloudAccount.h"
#include "platform/core/UnicodeText.h"
#include "ui/AccountInputRules.h"
#include "ui/AccountPopoverModel.h"
#include "ui/ContentViewModel.h"
#include "ui/QuorvinMacTheme.h"
#include "ui/Strings.h"

namespace quorvin {

// Stores references, so the popover and its content model must outlive this object.
AccountPasswordEditorModel::AccountPasswordEditorModel(AccountPopoverModel &popover)
    : m_popover(popover)
    , m_content(popover.content())
{
}

CloudAccount &AccountPasswordEditorModel::account() const
{
    return m_popover.account();
}

const ContentViewState &AccountPasswordEditorModel::state() const
{
    return m_content.state();
}

// With no challenge ID, canUpdateCloudPassword in code mode stays false until a new code is
// requested, so a code from an earlier challenge cannot be used.
void AccountPasswordEditorModel::dropChallenge()
{
    account().setCloudPhoneChallengeID(QString());
    account().setCloudPhoneCodeHint(QString());
}

void AccountPasswordEditorModel::openPasswordEditor()
{
    m_popover.resetCloudProfileDrafts();
    m_popover.clearSettledProfileStatus();
    // With no password set there is nothing to check against, so the editor opens in code mode.
    const bool usesCode = !account().cloudProfilePasswordSet();
    m_content.edit([&](ContentViewState &state) { state.cloudProfilePasswordVerificationUsesCode = usesCode; });
    dropChallenge();
    m_content.edit([](ContentViewState &state) { state.showingPasswordEditor = true; });
}

void AccountPasswordEditorModel::closePasswordEditor()
{
    // While a code request, code check or save is running, closing is ignored and the editor stays
    // open.
    if (account().isCloudPhoneCodeRequesting() || account().isCloudPhoneCodeVerifying()
        || account().isCloudProfileSaving()) {
        return;
    }
    m_content.edit([](ContentViewState &state) { state.showingPasswordEditor = false; });
    m_popover.resetCloudProfileDrafts();
    m_popover.clearSettledProfileStatus();
    dropChallenge();
}

// Switching mode discards the code and current-password drafts and the challenge, so a
// half-entered proof from one mode never carries into the other. The new and confirm drafts are
// kept.
void AccountPasswordEditorModel::chooseVerificationMode(bool usesCode)
{
    m_content.edit([&](ContentViewState &state) {
        state.cloudProfilePasswordVerificationUsesCode = usesCode;
        state.cloudProfilePasswordCodeDraft.clear();
        state.cloudProfileCurrentPasswordDraft.clear();
    });
    dropChallenge();
}

void AccountPasswordEditorModel::setPasswordDraft(const QString &text)
{
    // Edits only on a real change, so identical text does not cause another state edit.
    if (state().cloudProfilePasswordDraft != text) {
        m_content.edit([&](ContentViewState &state) { state.cloudProfilePasswordDraft = text; });
    }
}

void AccountPasswordEditorModel::setConfirmDraft(const QString &text)
{
    if (state().cloudProfilePasswordConfirmDraft != text) {
        m_content.edit([&](ContentViewState &state) { state.cloudProfilePasswordConfirmDraft = text; });
    }
}

void AccountPasswordEditorModel::setCurrentPasswordDraft(const QString &text)
{
    if (state().cloudProfileCurrentPasswordDraft != text) {
        m_content.edit([&](ContentViewState &state) { state.cloudProfileCurrentPasswordDraft = text; });
    }
}

void AccountPasswordEditorModel::setCodeDraft(const QString &text)
{
    if (state().cloudProfilePasswordCodeDraft != text) {
        m_content.edit([&](ContentViewState &state) { state.cloudProfilePasswordCodeDraft = text; });
    }
}

bool AccountPasswordEditorModel::showsModeSwitcher() const
{
    return account().cloudProfilePasswordSet();
}

bool AccountPasswordEditorModel::usesCurrentPassword() const
{
    // No password set means code mode, whatever the stored mode flag says.
    return account().cloudProfilePasswordSet() && !state().cloudProfilePasswordVerificationUsesCode;
}

QString AccountPasswordEditorModel::verificationPhone() const
{
    // The phone draft is reduced to bare digits; for example, a prefixed, spaced entry becomes
    // "13812345678".
    return AccountInputRules::verificationPhone(state().cloudProfilePasswordPhoneDraft);
}

bool AccountPasswordEditorModel::isProfilePasswordCodeValid() const
{
    return AccountInputRules::isVerificationCode(state().cloudProfilePasswordCodeDraft);
}

QString AccountPasswordEditorModel::profilePasswordHelpText() const
{
    // Messages follow a fixed order: empty, a rule failure, a missing repeat, a mismatch, and
    // finally acceptable.
    const QString &password = state().cloudProfilePasswordDraft;
    if (password.isEmpty()) {
        return UiText::passwordHelpEmpty;
    }
    QString rule = AccountInputRules::profilePasswordRuleMessage(password, verificationPhone());
    if (!rule.isEmpty()) {
        return rule;
    }
    if (state().cloudProfilePasswordConfirmDraft.isEmpty()) {
        return UiText::passwordHelpRepeat;
    }
    if (state().cloudProfilePasswordConfirmDraft != password) {
        return UiText::passwordHelpMismatch;
    }
    return UiText::passwordHelpAcceptable;
}

QuorvinDynamicColor AccountPasswordEditorModel::profilePasswordHelpColor() const
{
    if (state().cloudProfilePasswordDraft.isEmpty()) {
        return QuorvinMacTheme::secondaryText;
    }
    // Any message other than the acceptable one is a rule or match problem, so it is drawn in the
    // warning colour.
    return profilePasswordHelpText() == UiText::passwordHelpAcceptable ? QuorvinMacTheme::accentBlue
                                                                       : QuorvinMacTheme::warning;
}

QString AccountPasswordEditorModel::profilePasswordCodeButtonLabel() const
{
    if (account().isCloudPhoneCodeRequesting()) {
        return UiText::editorCodeSending;
    }
    // The label turns to resend once a challenge ID exists, meaning a code has already been sent.
    return account().cloudPhoneChallengeID().trimmed().isEmpty() ? UiText::passwordCodeRequest
                                                                 : UiText::editorCodeResend;
}

bool AccountPasswordEditorModel::canRequestProfilePasswordPhoneCode() const
{
    // A code may be requested only in code mode, with a valid mainland number and no request in
    // flight.
    return m_content.isLoggedIn() && !usesCurrentPassword()
        && AccountInputRules::isMainlandMobileNumber(verificationPhone()) && !account().isCloudPhoneCodeRequesting()
        && !account().isCloudPhoneCodeVerifying() && !account().isCloudProfileSaving();
}

bool AccountPasswordEditorModel::canUpdateCloudPassword() const
{
    // The ternary binds looser than &&, so the code-mode branch is the whole chain of number, code
    // and challenge checks.
    const bool proven = usesCurrentPassword() ? !state().cloudProfileCurrentPasswordDraft.trimmed().isEmpty()
                                              : AccountInputRules::isMainlandMobileNumber(verificationPhone())
            && isProfilePasswordCodeValid() && !account().cloudPhoneChallengeID().trimmed().isEmpty();
    const bool idle = m_content.isLoggedIn() && !account().isCloudProfileSaving()
        && !account().isCloudProfileRefreshing() && !account().isCloudPhoneCodeRequesting()
        && !account().isCloudPhoneCodeVerifying();
    const QString &password = state().cloudProfilePasswordDraft;
    // Applies the same rule and match checks as profilePasswordHelpText, together with a proof and
    // an idle account.
    return proven && idle && AccountInputRules::profilePasswordRuleMessage(password, verificationPhone()).isEmpty()
        && state().cloudProfilePasswordConfirmDraft == password;
}

QString AccountPasswordEditorModel::shownCodeHint() const
{
    return usesCurrentPassword() ? QString() : account().cloudPhoneCodeHint();
}

QString AccountPasswordEditorModel::saveLabel() const
{
    return account().isCloudProfileSaving() ? UiText::editorSaving : UiText::editorSave;
}

void AccountPasswordEditorModel::requestCode()
{
    if (canRequestProfilePasswordPhoneCode()) {
        account().requestCloudPhoneCode(verificationPhone());
    }
}

void AccountPasswordEditorModel::saveCloudPassword()
{
    if (!canUpdateCloudPassword()) {
        return;
    }
    // The drafts are read from a copy of the state.
    const ContentViewState drafts = state();
    const bool usePhoneCode
        = account().cloudProfilePasswordSet() ? drafts.cloudProfilePasswordVerificationUsesCode : true;
    account().updateCloudPassword(drafts.cloudProfilePasswordDraft, drafts.cloudProfileCurrentPasswordDraft,
        verificationPhone(), UnicodeText::foldingDecimalDigits(drafts.cloudProfilePasswordCodeDraft), usePhoneCode);
    // The typed secrets go at once, whatever the answer: a failure is retyped.
    m_content.edit([](ContentViewState &state) {
        state.cloudProfilePasswordDraft.clear();
        state.cloudProfilePasswordConfirmDraft.clear();
        state.cloudProfileCurrentPasswordDraft.clear();
        state.cloudProfilePasswordCodeDraft.clear();
    });
}

} // namespace quorvin
