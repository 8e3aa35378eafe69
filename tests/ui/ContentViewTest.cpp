/*
 * Drives the main window and its view model through a ViewRig: each test changes account state
 * through rig.account() (auth tokens, status texts, code hints, profiles) and checks how a
 * ContentView or a bare ContentViewModel reacts. Whether the window counts as signed in follows
 * the auth token alone. After each token change the tests drain the manual clock's event queue, so
 * the view swaps between the login card and the signed-in frame before anything is checked.
 * Appearance goes through rig.defaults and rig.appearance, and the sign-in test runs the rig clock
 * until the login model accepts input again.
 */
#include "ui/ContentView.h"
#include "ViewRig.h"
#include "account/CloudAccount.h"
#include "ui/DashboardView.h"
#include "ui/QuorvinAppearanceModeControl.h"
#include "ui/QuorvinLoginView.h"

#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

using namespace quorvin;
using namespace quorvin::test;

TEST(ContentView, ShowsTheLoginCardWhileSignedOutAndTheFrameWhileSignedIn)
{
    ViewRig rig;
    // A token made only of a space and a newline counts as no token, so the window opens signed
    // out.
    rig.account().applyCloudAuthToken(QStringLiteral(" \n "), QStringLiteral("test"));
    ContentView view(rig.context());
    view.show();
    // Runs queued events so the view has handled the account state before anything is checked.
    ManualClock::drainEvents();

    // Only blanks: signed out, a borderless card with no toolbar.
    EXPECT_FALSE(view.model().isLoggedIn());
    EXPECT_EQ(view.model().navigationTitle(), QStringLiteral("登录 Quorvin"));
    ASSERT_NE(view.loginView(), nullptr);
    EXPECT_TRUE(view.loginView()->isVisible());
    EXPECT_FALSE(view.toolbar()->isVisible());
    EXPECT_TRUE(view.windowFlags() & Qt::FramelessWindowHint);
    // Signed out, the window takes the fixed card size; the same size must come back after signing
    // out below.
    EXPECT_EQ(view.size(), QSize(640, 360));
    EXPECT_EQ(view.windowTitle(), QStringLiteral("登录 Quorvin"));

    rig.account().applyCloudAuthToken(QStringLiteral("qvk_token"), QStringLiteral("test"));
    ManualClock::drainEvents();
    // On sign-in the login card is removed, not only hidden, so loginView() returns null.
    EXPECT_EQ(view.loginView(), nullptr);
    EXPECT_TRUE(view.toolbar()->isVisible());
    EXPECT_TRUE(view.authenticatedContent()->isVisible());
    EXPECT_FALSE(view.windowFlags() & Qt::FramelessWindowHint);
    // 880 × 670 as far as the test screen has room (it is 800 wide).
    const QMargins frame(view.geometry().left() - view.frameGeometry().left(),
        view.geometry().top() - view.frameGeometry().top(), view.frameGeometry().right() - view.geometry().right(),
        view.frameGeometry().bottom() - view.geometry().bottom());
    // The frame margins are the gaps between frameGeometry() and geometry() on each side. They are
    // taken off the available screen size, so the 880 × 670 target is capped to what the client
    // area can use, and on the narrow test screen the width comes out below 880.
    EXPECT_EQ(view.size(), QSize(880, 670).boundedTo(view.screen()->availableGeometry().size().shrunkBy(frame)));
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Quorvin"));
    // Below the toolbar row the whole dashboard shows at this size: nothing to scroll to.
    auto *dashboardScroll = view.findChild<QScrollArea *>(QStringLiteral("dashboardScroll"));
    ASSERT_NE(dashboardScroll, nullptr);
    // A maximum of 0 means the scroll bar has no range at this window size.
    EXPECT_EQ(dashboardScroll->verticalScrollBar()->maximum(), 0);

    // Signing out closes the account sheet and brings a fresh card.
    view.model().edit([](ContentViewState &state) { state.showingAccountPopover = true; });
    // An empty token signs out; it must also clear the sheet flag that was set just before.
    rig.account().applyCloudAuthToken(QString(), QStringLiteral("test"));
    ManualClock::drainEvents();
    EXPECT_FALSE(view.model().state().showingAccountPopover);
    ASSERT_NE(view.loginView(), nullptr);
    // The new card starts in password mode, whatever mode an earlier card was in.
    EXPECT_EQ(view.loginView()->model().loginMode(), QuorvinLoginViewModel::LoginMode::Password);
    EXPECT_EQ(view.size(), QSize(640, 360));
}

TEST(ContentView, ClosesEditorsWhenTheirChangeWentThroughAndFillsOnlyEmptyCodes)
{
    ViewRig rig;
    // A model with no view, so its state can be read directly after each account change.
    ContentViewModel model(*rig.service, rig.defaults, *rig.appearance);
    model.edit([](ContentViewState &state) {
        state.showingPhoneEditor = true;
        state.cloudProfilePhoneDraft = QStringLiteral("13900000000");
        state.cloudProfilePhoneCodeDraft = QStringLiteral("111111");
        state.showingPasswordEditor = true;
        state.cloudProfilePasswordDraft = QStringLiteral("new-secret");
        state.cloudProfilePasswordConfirmDraft = QStringLiteral("new-secret");
        state.cloudProfileCurrentPasswordDraft = QStringLiteral("old-secret");
        state.cloudProfilePasswordPhoneDraft = QStringLiteral("13900000000");
    });

    // A status that is still in progress leaves the phone editor open; only the saved status
    // closes it and empties both phone drafts.
    rig.account().setCloudPhoneLoginStatus(QStringLiteral("正在验证手机号"));
    EXPECT_TRUE(model.state().showingPhoneEditor);
    rig.account().setCloudPhoneLoginStatus(QStringLiteral("手机号已保存"));
    EXPECT_FALSE(model.state().showingPhoneEditor);
    EXPECT_TRUE(model.state().cloudProfilePhoneDraft.isEmpty());
    EXPECT_TRUE(model.state().cloudProfilePhoneCodeDraft.isEmpty());

    // A development code fills the empty code field of the password editor, never a typed one.
    rig.account().setCloudPhoneCodeHint(QStringLiteral("验证码已发送"));
    // A hint that carries no development code leaves the code draft empty.
    EXPECT_TRUE(model.state().cloudProfilePasswordCodeDraft.isEmpty());
    rig.account().setCloudPhoneCodeHint(QStringLiteral("开发验证码： 654321 "));
    // The code is taken out of the hint with its surrounding spaces trimmed.
    EXPECT_EQ(model.state().cloudProfilePasswordCodeDraft, QStringLiteral("654321"));
    rig.account().setCloudPhoneCodeHint(QStringLiteral("开发验证码：999999"));
    // Once the field holds a code it is no longer empty, so a later hint does not replace it.
    EXPECT_EQ(model.state().cloudProfilePasswordCodeDraft, QStringLiteral("654321"));

    // The password status clears every password draft, including the filled code, but keeps the
    // editor's phone draft.
    rig.account().setCloudProfileStatus(QStringLiteral("密码已更新"));
    EXPECT_FALSE(model.state().showingPasswordEditor);
    EXPECT_TRUE(model.state().cloudProfilePasswordDraft.isEmpty());
    EXPECT_TRUE(model.state().cloudProfilePasswordConfirmDraft.isEmpty());
    EXPECT_TRUE(model.state().cloudProfileCurrentPasswordDraft.isEmpty());
    EXPECT_TRUE(model.state().cloudProfilePasswordCodeDraft.isEmpty());
    EXPECT_EQ(model.state().cloudProfilePasswordPhoneDraft, QStringLiteral("13900000000"));

    // Only the nickname is new; the other fields are passed back as the account holds them, so the
    // nickname draft follows the profile.
    rig.account().applyCloudProfile(
        CloudUserProfilePayload {QStringLiteral("小林"), rig.account().cloudProfileAvatarURL(),
            rig.account().cloudProfilePasswordSet(), rig.account().cloudProfileAvatarRefreshToken()});
    EXPECT_EQ(model.state().cloudProfileNicknameDraft, QStringLiteral("小林"));
}

TEST(ContentView, TheAppearanceSwitchStoresAndAppliesTheModeAndShowsUnknownModesAsSystem)
{
    ViewRig rig;
    rig.account().applyCloudAuthToken(QStringLiteral("qvk_token"), QStringLiteral("test"));
    // A stored mode that matches no known mode, saved before the view is built.
    rig.defaults.setString(QStringLiteral("quorvinAppearanceMode"), QStringLiteral("sepia"));
    ContentView view(rig.context());
    auto *control = view.appearanceControl();
    EXPECT_EQ(control->selectedMode(), QuorvinAppearanceMode::System);
    EXPECT_EQ(control->button(QuorvinAppearanceMode::Dark)->toolTip(), QStringLiteral("深色"));

    // button() is cast to QAbstractButton only to reach click().
    static_cast<QAbstractButton *>(control->button(QuorvinAppearanceMode::Dark))->click();
    // One click stores the mode's lowercase name, applies the dark scheme and moves the selection.
    EXPECT_EQ(rig.defaults.string(QStringLiteral("quorvinAppearanceMode")), QStringLiteral("dark"));
    EXPECT_EQ(rig.appearance->appliedScheme(), ColorScheme::Dark);
    EXPECT_EQ(control->selectedMode(), QuorvinAppearanceMode::Dark);
}

TEST(ContentView, AFailedSignInLeavesTheTypedTextAsItWasWithNothingSelected)
{
    ViewRig rig;
    // The number is registered with a different password, so the sign-in below fails.
    rig.server.createUser(QStringLiteral("+8613812345678"), QStringLiteral("right-pass-1"));
    ContentView view(rig.context());
    view.show();
    view.activateWindow();
    // The window has to be active for a line edit to hold focus, which the checks after the
    // failure read.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QuorvinLoginView *card = view.loginView();
    auto *phone = card->findChild<QLineEdit *>(QStringLiteral("loginPhone"));
    auto *password = card->findChild<QLineEdit *>(QStringLiteral("loginPassword"));
    QTest::keyClicks(phone, QStringLiteral("13812345678"));
    QTest::keyClicks(password, QStringLiteral("wrong-pass"));
    // Consent is ticked so that submitting is allowed.
    card->findChild<QAbstractButton *>(QStringLiteral("loginConsent"))->click();
    auto *submit = card->findChild<QAbstractButton *>(QStringLiteral("loginSubmit"));
    submit->setFocus(Qt::TabFocusReason);
    QTest::keyClick(submit, Qt::Key_Space);
    // A card that accepts login again marks the attempt as finished; the one-minute limit bounds
    // how far the manual clock runs.
    rig.clock.runUntil([&] { return card->model().canUseLogin(); }, std::chrono::minutes(1));
    ManualClock::drainEvents();
    ASSERT_TRUE(rig.account().cloudAuthToken().isEmpty());

    // Whichever field holds focus after the failure must show no selection and keep its cursor
    // after the last character.
    auto *focused = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(focused, nullptr);
    EXPECT_FALSE(focused->hasSelectedText()) << focused->objectName().toStdString();
    EXPECT_EQ(focused->cursorPosition(), focused->text().size());
    EXPECT_EQ(phone->text(), QStringLiteral("13812345678"));
    EXPECT_EQ(password->text(), QStringLiteral("wrong-pass"));
}
