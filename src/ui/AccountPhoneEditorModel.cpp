/*
 * Drives the editor that links a new mainland mobile number to the cloud account using a texted
 * code. The typed number and code are drafts in the shared ContentViewState, changed through
 * ContentViewModel::edit. The challenge ID, code hint and the request and verify flags live in the
 * CloudAccount reached through the popover model. The expected order is open, type a number,
 * requestCode(), type the code, then save(). Changing the number drops the code draft and the
 * challenge, so a code is only ever sent together with the number it was requested for.
 */
#include "ui/AccountPhoneEditorModel.h"

#include "account/CloudAccount.h"
#include "platform/core/UnicodeText.h"
#include "ui/AccountInputRules.h"
#include "ui/AccountPopoverModel.h"
#include "ui/ContentViewModel.h"
#include "ui/Strings.h"

namespace quorvin {

// Both references are kept, so the popover model and its ContentViewModel must outlive this
// object.
AccountPhoneEditorModel::AccountPhoneEditorModel(AccountPopoverModel &popover)
    : m_popover(popover)
    , m_content(popover.content())
{
}

CloudAccount &AccountPhoneEditorModel::account() const
{
    return m_popover.account();
}

const ContentViewState &AccountPhoneEditorModel::state() const
{
    return m_content.state();
}

// Every check and request below uses this normalized form rather than the raw draft, so
// comparisons and the number sent always agree.
QString AccountPhoneEditorModel::normalizedDraft() const
{
    return AccountInputRules::normalizedMainlandPhoneInput(state().cloudProfilePhoneDraft);
}

void AccountPhoneEditorModel::openPhoneEditor()
{
    // The popover reset already empties the phone drafts, and the edit below repeats it. Then the
    // challenge, hint and login status left from an earlier attempt are dropped, so the code
    // button reads as a first request.
    m_popover.resetCloudProfileDrafts();
    m_popover.clearSettledProfileStatus();
    m_content.edit([](ContentViewState &state) {
        state.cloudProfilePhoneDraft.clear();
        state.cloudProfilePhoneCodeDraft.clear();
    });
    account().setCloudPhoneChallengeID(QString());
    account().setCloudPhoneCodeHint(QString());
    account().setCloudPhoneLoginStatus(QString());
    // The editor is shown only after every leftover has been cleared.
    m_content.edit([](ContentViewState &state) { state.showingPhoneEditor = true; });
}

void AccountPhoneEditorModel::closePhoneEditor()
{
    // Closing is refused while a code is being requested or verified, so the sheet's Escape
    // handling, which calls this, has no effect then.
    if (account().isCloudPhoneCodeRequesting() || account().isCloudPhoneCodeVerifying()) {
        return;
    }
    m_content.edit([](ContentViewState &state) {
        state.showingPhoneEditor = false;
        state.cloudProfilePhoneDraft.clear();
        state.cloudProfilePhoneCodeDraft.clear();
    });
    // The login status is left as it is here, unlike in openPhoneEditor().
    account().setCloudPhoneChallengeID(QString());
    account().setCloudPhoneCodeHint(QString());
}

void AccountPhoneEditorModel::setPhoneDraft(const QString &text)
{
    // An unchanged draft returns here, so setting the same text again keeps the code draft and the
    // challenge.
    if (state().cloudProfilePhoneDraft == text) {
        return;
    }
    m_content.edit([&](ContentViewState &state) {
        state.cloudProfilePhoneDraft = text;
        // A new number invalidates the old code and challenge. canUpdateProfilePhone() needs a
        // non-empty challenge ID, so save() stays off until a code is requested for this number.
        state.cloudProfilePhoneCodeDraft.clear();
    });
    account().setCloudPhoneChallengeID(QString());
}

void AccountPhoneEditorModel::setCodeDraft(const QString &text)
{
    if (state().cloudProfilePhoneCodeDraft != text) {
        m_content.edit([&](ContentViewState &state) { state.cloudProfilePhoneCodeDraft = text; });
    }
}

bool AccountPhoneEditorModel::profilePhoneChanged() const
{
    // For example, if the account's editable number normalizes to the same string as the draft,
    // this is false even though the draft is a valid number. An invalid draft is always false.
    const QString number = normalizedDraft();
    return AccountInputRules::isMainlandMobileNumber(number)
        && number != AccountInputRules::normalizedMainlandPhoneInput(m_popover.accountPhoneTextForEditing());
}

bool AccountPhoneEditorModel::isProfilePhoneCodeValid() const
{
    return AccountInputRules::isVerificationCode(state().cloudProfilePhoneCodeDraft);
}

QString AccountPhoneEditorModel::profilePhoneCodeButtonLabel() const
{
    // "Sending" takes precedence. Otherwise a blank challenge ID means no code has been asked for
    // yet, and any challenge means the next press resends.
    if (account().isCloudPhoneCodeRequesting()) {
        return UiText::editorCodeSending;
    }
    return account().cloudPhoneChallengeID().trimmed().isEmpty() ? UiText::phoneEditorCodeRequest
                                                                 : UiText::editorCodeResend;
}

bool AccountPhoneEditorModel::canRequestProfilePhoneCode() const
{
    return m_content.isLoggedIn() && profilePhoneChanged()
        && AccountInputRules::isMainlandMobileNumber(normalizedDraft()) && !account().isCloudPhoneCodeRequesting()
        && !account().isCloudPhoneCodeVerifying();
}

bool AccountPhoneEditorModel::canUpdateProfilePhone() const
{
    return m_content.isLoggedIn() && profilePhoneChanged()
        && AccountInputRules::isMainlandMobileNumber(normalizedDraft()) && isProfilePhoneCodeValid()
        && !account().cloudPhoneChallengeID().trimmed().isEmpty() && !account().isCloudPhoneCodeRequesting()
        && !account().isCloudPhoneCodeVerifying();
}

QString AccountPhoneEditorModel::numberPlaceholder() const
{
    return m_popover.accountPhoneTextForEditing().isEmpty() ? UiText::phoneEditorNumberPlaceholder
                                                            : m_popover.accountPhoneText();
}

QString AccountPhoneEditorModel::saveLabel() const
{
    return account().isCloudProfileSaving() ? UiText::editorSaving : UiText::editorSave;
}

void AccountPhoneEditorModel::requestCode()
{
    if (canRequestProfilePhoneCode()) {
        account().requestCloudPhoneCode(normalizedDraft());
    }
}

void AccountPhoneEditorModel::save()
{
    if (canUpdateProfilePhone()) {
        // The code is passed through UnicodeText::foldingDecimalDigits before sending, while
        // isProfilePhoneCodeValid() judged the draft as typed.
        account().linkCloudPhoneCode(
            normalizedDraft(), UnicodeText::foldingDecimalDigits(state().cloudProfilePhoneCodeDraft));
    }
}

} // namespace quorvin
