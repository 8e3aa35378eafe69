/*
 * Walks one signed-in window through a SignedInRig that holds reminders on both the local and the
 * phone side. The click helper drains queued events after each click, and rig.settle() runs the
 * pending sync or network work before its results are checked. All steps run in order on the same
 * window, so each check sees the state that the earlier steps left behind.
 */
#include "ui/DashboardView.h"
#include "SignedInRig.h"
#include "activity/ActivityLog.h"
#include "ui/ActivityLogCardView.h"
#include "ui/ActivityLogRowView.h"
#include "ui/ContentView.h"
#include "ui/QuorvinLabel.h"
#include "ui/QuorvinMetricTile.h"
#include "ui/QuorvinStatusMetaRow.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>

using namespace quorvin;
using namespace quorvin::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// A missing child fails the test without stopping it, and the caller gets null.
template <typename T = QWidget> T *find(const QWidget &root, const QString &name)
{
    T *found = root.findChild<T *>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

// Clicks only a button that was found, and drains events afterwards so the view shows the click's
// effect. A hidden or disabled button is reported but still clicked.
void click(const QWidget &root, const QString &name)
{
    if (auto *button = find<QAbstractButton>(root, name)) {
        EXPECT_TRUE(button->isVisible() && button->isEnabled()) << name.toStdString();
        button->click();
    }
    ManualClock::drainEvents();
}

// False both for a missing widget and for a hidden one, so it also covers dialogs that are
// destroyed when closed.
bool showing(const QWidget &root, const QString &name)
{
    const auto *widget = root.findChild<QWidget *>(name);
    return widget && widget->isVisible();
}

} // namespace

TEST(DashboardView, ClicksThroughTheSignedInWindow)
{
    SignedInRig rig;
    rig.localReminder(u"Milk"_s);
    // One local reminder and one from the phone make the count of two below.
    rig.phone->createReminder({.title = u"From the phone"_s, .listId = rig.phone->createList(u"Phone"_s)});
    ContentView view(rig.context());
    view.show();
    rig.start();
    ManualClock::drainEvents();

    EXPECT_EQ(find<QuorvinMetricTile>(view, u"reminderCountMetric"_s)->value(), u"2 条"_s);
    EXPECT_TRUE(find<QuorvinStatusMetaRow>(view, u"syncResultRow"_s)->value().startsWith(u"成功（"_s));
    EXPECT_EQ(find<QuorvinStatusMetaRow>(view, u"cloudAddressRow"_s)->value(), InProcessHttpSession::baseUrl());
    // The body's left column: 40 % of what the gap between the columns leaves.
    EXPECT_EQ(DashboardView::leftColumnWidth(1012), 400);
    EXPECT_EQ(DashboardView::leftColumnWidth(11), 0);
    QWidget *controls = find(view, u"controlSection"_s);
    // The test screen is narrower than the window; where it keeps the window to its width, the
    // column is held at what its cards need.
    view.resize(880, 670);
    ManualClock::drainEvents();
    // The larger of the two wins, the 40 % share of the parent or the minimum its cards need.
    EXPECT_EQ(controls->width(),
        std::max(
            DashboardView::leftColumnWidth(controls->parentWidget()->width()), controls->minimumSizeHint().width()));
    // In a narrow window the control cards keep what their switches and labels need.
    view.resize(640, 400);
    ManualClock::drainEvents();
    // At this width the minimum is above the share, so the column gets exactly its minimum.
    EXPECT_GT(controls->minimumSizeHint().width(), DashboardView::leftColumnWidth(controls->parentWidget()->width()));
    EXPECT_EQ(controls->width(), controls->minimumSizeHint().width());

    // The first successful sync offers to start at login; "暂时不要" answers it.
    ASSERT_TRUE(showing(view, u"launchAtLoginPrompt"_s));
    click(view, u"launchAtLoginLater"_s);
    EXPECT_FALSE(showing(view, u"launchAtLoginPrompt"_s));
    EXPECT_TRUE(view.model().launchAtLoginPromptHandled());

    rig.localReminder(u"Bread"_s);
    click(view, u"manualRefreshTile"_s);
    // settle() reports whether the pending work finished; the new local reminder raises the count
    // to three.
    ASSERT_TRUE(rig.settle());
    ManualClock::drainEvents();
    EXPECT_EQ(find<QuorvinMetricTile>(view, u"reminderCountMetric"_s)->value(), u"3 条"_s);

    click(view, u"rebuildCloudTile"_s);
    ASSERT_TRUE(showing(view, u"rebuildCloudConfirmation"_s));
    click(view, u"rebuildCloudCancel"_s);
    EXPECT_FALSE(showing(view, u"rebuildCloudConfirmation"_s));
    EXPECT_FALSE(view.model().state().showingRebuildCloudConfirmation);

    click(view, u"completedCleanupTile"_s);
    ASSERT_TRUE(showing(view, u"cleanupPrecheckConfirmation"_s));
    click(view, u"cleanupPrecheckStart"_s);
    ASSERT_TRUE(rig.settle());
    ManualClock::drainEvents();
    ASSERT_TRUE(showing(view, u"cleanupResultConfirmation"_s));
    // The result fits its box on one line, the count beside its label.
    const auto *summary = find<QLabel>(view, u"qt_msgbox_informativelabel"_s);
    // Being at least as wide as the text's advance means the informative label fits it on one
    // line.
    EXPECT_GE(summary->width(), summary->fontMetrics().horizontalAdvance(summary->text()))
        << summary->text().toStdString();
    // This result box offers no delete button at all, only the dismiss button.
    EXPECT_EQ(view.findChild<QAbstractButton *>(u"cleanupDelete"_s), nullptr);
    EXPECT_EQ(find<QAbstractButton>(view, u"cleanupDismiss"_s)->text(), u"关闭"_s);
    click(view, u"cleanupDismiss"_s);
    EXPECT_FALSE(showing(view, u"cleanupResultConfirmation"_s));

    click(view, u"diagnosticUploadButton"_s);
    ASSERT_TRUE(showing(view, u"diagnosticUploadConfirmation"_s));
    click(view, u"diagnosticUploadConfirm"_s);
    // The button stays disabled while the upload runs and comes back once it has settled; exactly
    // one report reaches the server.
    EXPECT_FALSE(find<QAbstractButton>(view, u"diagnosticUploadButton"_s)->isEnabled());
    ASSERT_TRUE(rig.settle());
    ManualClock::drainEvents();
    EXPECT_TRUE(find<QAbstractButton>(view, u"diagnosticUploadButton"_s)->isEnabled());
    EXPECT_EQ(rig.server.journalFor(u"/diagnostics/reports"_s).size(), 1);

    // The switches write their settings at once; the Dock one hides the taskbar entry.
    EXPECT_FALSE(showing(view, u"shortcutHint"_s));
    click(view, u"shortcutSwitch"_s);
    // value_or gives the opposite of the expected value, so a key that was never written fails the
    // check.
    EXPECT_TRUE(rig.defaults.boolean(u"mainWindowShortcutEnabled"_s).value_or(false));
    EXPECT_TRUE(showing(view, u"shortcutHint"_s));
    EXPECT_EQ(find<QLabel>(view, u"shortcutHint"_s)->text(), u"显示主窗口：Alt+Shift+L"_s);
    click(view, u"dockIconSwitch"_s);
    EXPECT_FALSE(rig.defaults.boolean(u"showDockIcon"_s).value_or(true));
    // The dock counts the changes that the switch makes to the taskbar entry.
    EXPECT_GE(rig.dock.changeCount, 1);
    click(view, u"menuBarIconSwitch"_s);
    EXPECT_FALSE(rig.defaults.boolean(u"showMenuBarIcon"_s).value_or(true));

    click(view, u"aboutButton"_s);
    ASSERT_TRUE(showing(view, u"aboutSheet"_s));
    EXPECT_TRUE(find<QLabel>(view, u"aboutVersion"_s)->text().startsWith(u"版本 "_s));
    click(view, u"aboutClose"_s);
    EXPECT_FALSE(showing(view, u"aboutSheet"_s));
    // Closing the about sheet must leave the guide flag off.
    EXPECT_FALSE(view.model().state().showingGuide);

    // The activity card: one row per entry; a new entry builds one row, the others stay.
    ActivityLogCardView *card = view.authenticatedContent()->activityCard();
    const int entries = int(rig.service->activityLog().activityLogs().size());
    ASSERT_GE(entries, 2);
    EXPECT_EQ(card->rows().size(), entries);
    // rowsBuilt counts every row ever built, so a rise of exactly one shows the existing rows were
    // kept.
    const int built = card->rowsBuilt();
    rig.service->activityLog().appendActivityLog(u"用户操作"_s, u"编辑任务「Milk」"_s, {u"标题: Milk -> Oat milk"_s});
    ManualClock::drainEvents();
    EXPECT_EQ(card->rows().size(), entries + 1);
    EXPECT_EQ(card->rowsBuilt(), built + 1);
    // The newest entry comes first, and its summary is worded differently from the text that was
    // appended.
    EXPECT_EQ(card->rows().first()->findChild<QLabel *>(u"activitySummary"_s)->text(), u"更新任务「Milk」"_s);
    // While the window shows, the times move on by themselves, once a minute.
    const auto shownTime = [card] { return card->rows().first()->findChild<QLabel *>(u"activityTime"_s)->text(); };
    EXPECT_EQ(shownTime(), u"刚刚"_s);
    // Only the manual clock moves here, with no new entry and no click, yet the label changes.
    rig.clock.advance(std::chrono::minutes(2));
    ManualClock::drainEvents();
    EXPECT_EQ(shownTime(), u"1 分钟前"_s);
    EXPECT_FALSE(showing(view, u"activityEmpty"_s));
    click(view, u"activityClear"_s);
    // Clearing removes every row and swaps the clear button for the empty notice.
    EXPECT_TRUE(card->rows().isEmpty());
    EXPECT_TRUE(showing(view, u"activityEmpty"_s));
    EXPECT_FALSE(showing(view, u"activityClear"_s));

    // Quitting asks first.
    bool answer = false;
    // The callback reads answer at each click, so the same callback first refuses to quit and then
    // allows it.
    view.authenticatedContent()->model().setConfirmQuit([&answer] { return answer; });
    click(view, u"quitTile"_s);
    EXPECT_EQ(rig.quits, 0);
    answer = true;
    click(view, u"quitTile"_s);
    EXPECT_EQ(rig.quits, 1);
}
