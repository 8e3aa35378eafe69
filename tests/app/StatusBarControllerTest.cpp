/*
 * These tests drive the status bar controller against a fake status bar and in-memory defaults,
 * through a rig whose callbacks only count calls or return a preset answer. The first test follows
 * the showMenuBarIcon setting, rebuilds on restore and activation, and keeps the item with no
 * status area. The second answers the quit question through the injected callback and then through
 * the real message box. The last paints the icon on dark and light panels and checks its contrast.
 */
#include "app/QuorvinQuitController.h"
#include "app/QuorvinStatusBarController.h"
#include "platform/defaults/InMemoryUserDefaults.h"
#include "platform/shell/FakeStatusBar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QImage>
#include <QList>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

using namespace quorvin;

namespace {

// The counters record how often each callback ran, and confirm is what the confirm callback
// returns, so a test can change it between triggers.
struct StatusBarRig {
    FakeStatusBar bar;
    InMemoryUserDefaults defaults;
    int opened = 0;
    int checks = 0;
    int terminated = 0;
    bool confirm = false;
    std::unique_ptr<QuorvinStatusBarController> controller;

    // Must run before any assertion. The open callback calls back into controller, which is
    // already assigned by the time a menu or activation can fire it.
    void start()
    {
        // The actions run, in this order: open, check for updates, confirm quit, terminate.
        controller = std::make_unique<QuorvinStatusBarController>(bar, defaults,
            QuorvinStatusBarController::Actions {[this] {
                                                     ++opened;
                                                     // As the application does on every open: activation rebuilds the
                                                     // item.
                                                     controller->restoreMenuBarItemIfNeeded();
                                                 },
                [this] { ++checks; }, [this] { return confirm; }, [this] { ++terminated; }});
    }
};

} // namespace

TEST(QuorvinStatusBarController, TheItemFollowsTheSettingAndIsRebuiltOnActivation)
{
    StatusBarRig rig;
    rig.start();
    // Never written: shown.
    ASSERT_EQ(rig.bar.itemCount(), 1);
    const auto *item = rig.bar.current();
    EXPECT_EQ(item->toolTip, QStringLiteral("Quorvin"));
    EXPECT_FALSE(item->icon.isNull());
    ASSERT_EQ(item->menu.size(), 4);
    EXPECT_EQ(item->menu[0].title, QStringLiteral("打开 Quorvin"));
    EXPECT_EQ(item->menu[1].title, QStringLiteral("检查更新…"));
    EXPECT_TRUE(item->menu[2].isSeparator());
    EXPECT_EQ(item->menu[3].title, QStringLiteral("退出 Quorvin"));

    // The controller watches the defaults, so a written false removes the item at once, with no
    // restore call.
    rig.defaults.setBoolean(QStringLiteral("showMenuBarIcon"), false);
    EXPECT_EQ(rig.bar.itemCount(), 0);
    // Restoring while the setting is false adds nothing back.
    rig.controller->restoreMenuBarItemIfNeeded();
    EXPECT_EQ(rig.bar.itemCount(), 0);
    rig.defaults.setBoolean(QStringLiteral("showMenuBarIcon"), true);
    EXPECT_EQ(rig.bar.itemCount(), 1);
    // Anything but a stored false shows it.
    rig.defaults.setString(QStringLiteral("showMenuBarIcon"), QStringLiteral("no"));
    EXPECT_EQ(rig.bar.itemCount(), 1);

    // While the item is shown, a restore removes it and adds a new one: itemCount stays at 1 while
    // addedCount grows by exactly 1.
    const int added = rig.bar.addedCount();
    rig.controller->restoreMenuBarItemIfNeeded();
    EXPECT_EQ(rig.bar.itemCount(), 1);
    EXPECT_EQ(rig.bar.addedCount(), added + 1);

    // Opening from the item's own menu rebuilds the item under it.
    ASSERT_TRUE(rig.bar.trigger(QStringLiteral("打开 Quorvin")));
    EXPECT_EQ(rig.opened, 1);
    EXPECT_EQ(rig.bar.itemCount(), 1);
    EXPECT_EQ(rig.bar.addedCount(), added + 2);
    ASSERT_TRUE(rig.bar.activate());
    EXPECT_EQ(rig.opened, 2);
    ASSERT_TRUE(rig.bar.trigger(QStringLiteral("检查更新…")));
    EXPECT_EQ(rig.checks, 1);

    // No status area yet: the item is kept, to show itself when one appears.
    rig.bar.available = false;
    rig.controller->restoreMenuBarItemIfNeeded();
    EXPECT_EQ(rig.bar.itemCount(), 1);
    EXPECT_TRUE(rig.controller->hasStatusItem());
}

TEST(QuorvinStatusBarController, QuitAsksFirstAndOnlyAYesEndsTheApplication)
{
    StatusBarRig rig;
    rig.start();
    rig.confirm = false;
    ASSERT_TRUE(rig.bar.trigger(QStringLiteral("退出 Quorvin")));
    EXPECT_EQ(rig.terminated, 0);
    rig.confirm = true;
    ASSERT_TRUE(rig.bar.trigger(QStringLiteral("退出 Quorvin")));
    EXPECT_EQ(rig.terminated, 1);

    // The real confirmation, answered through its buttons.
    const auto answer = [](const char *button) {
        QTimer::singleShot(0, [button] {
            auto *alert = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->text(), QStringLiteral("退出 Quorvin？"));
            EXPECT_EQ(alert->informativeText(),
                QStringLiteral(
                    "退出程序后，Quorvin 会停止同步 Mac Reminders 和鸿蒙端数据。重新打开 Quorvin 后会继续同步。"));
            auto *quit = alert->findChild<QPushButton *>(QStringLiteral("quitConfirm"));
            auto *cancel = alert->findChild<QPushButton *>(QStringLiteral("quitCancel"));
            ASSERT_TRUE(quit && cancel);
            EXPECT_EQ(quit->text(), QStringLiteral("退出程序"));
            EXPECT_EQ(cancel->text(), QStringLiteral("取消"));
            (QString::fromLatin1(button) == quit->objectName() ? quit : cancel)->click();
        });
        return QuorvinQuitController::confirmQuit();
    };
    EXPECT_FALSE(answer("quitCancel"));
    EXPECT_TRUE(answer("quitConfirm"));
}

namespace {

// sRGB relative luminance: each channel is linearised, then weighted. White gives channel 1 for
// each, so 0.2126 + 0.7152 + 0.0722 = 1.0, and black gives 0.
double luminance(const QColor &colour)
{
    const auto channel
        = [](double value) { return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// The ratio runs from 1, for equal colours, to 21: white against black is (1 + 0.05) / (0 + 0.05)
// = 21.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

TEST(QuorvinStatusBarController, TheIconReadsOnDarkAndLightPanels)
{
    // As a panel draws it at its own size: the icon's body stands out from the panel, and its
    // marks from the body, by 3:1 at least, whether the panel is dark or light.
    for (const QColor panel :
        {QColor(Qt::black), QColor(0x20, 0x20, 0x20), QColor(0xf0, 0xf0, 0xf0), QColor(Qt::white)}) {
        for (const int size : {16, 24}) {
            // RGB32 has no alpha, so every pixel the icon leaves untouched keeps exactly the panel
            // colour.
            QImage shown(size, size, QImage::Format_RGB32);
            shown.fill(panel);
            QPainter painter(&shown);
            QuorvinStatusBarController::makeMenuBarIcon().paint(&painter, shown.rect());
            painter.end();
            // Any pixel that differs from the panel counts as icon. Out-of-bounds neighbours count
            // as outside, so pixels on the image border never enter the body.
            const auto inIcon = [&](int x, int y) {
                return x >= 0 && y >= 0 && x < size && y < size && shown.pixelColor(x, y) != panel;
            };
            // Starts at the panel, so the brightest pixel of the whole image is taken, panel
            // included.
            QColor marks = panel;
            QList<QColor> body;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    const QColor pixel = shown.pixelColor(x, y);
                    marks = pixel.lightness() > marks.lightness() ? pixel : marks;
                    // Inside the body: off its rim and off the marks, whose edges blend with it.
                    if (inIcon(x, y) && inIcon(x - 1, y) && inIcon(x + 1, y) && inIcon(x, y - 1) && inIcon(x, y + 1)
                        && pixel.hsvSaturation() >= 170) {
                        body.append(pixel);
                    }
                }
            }
            // The body must cover more than a quarter of the image: more than 64 pixels at 16 and
            // more than 144 at 24.
            ASSERT_GT(body.size(), size * size / 4) << size;
            // A pixel or two where a mark's edge blends into the body may fall short.
            const auto legible = std::count_if(body.cbegin(), body.cend(),
                [&](const QColor &pixel) { return contrast(pixel, panel) >= 3.0 && contrast(marks, pixel) >= 3.0; });
            // At least 95% must pass both checks: with 100 body pixels, 95 or more.
            EXPECT_GE(double(legible), 0.95 * double(body.size())) << panel.name().toStdString() << " at " << size;
        }
    }
}
