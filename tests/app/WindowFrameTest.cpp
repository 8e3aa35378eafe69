#include "app/QuorvinWindowController.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

using namespace quorvin;

TEST(QuorvinWindowController, FrameKeepsTheCentreAndStaysOnScreen)
{
    const QRect screen(0, 30, 1440, 870); // the area left by a top panel
    const QMargins none;
    struct Row {
        const char *what;
        QRect current;
        QMargins margins;
        QSize content;
        std::optional<QRect> area;
        std::optional<QRect> expected;
    };
    const Row rows[] = {
        {"grows around its centre", QRect(400, 300, 640, 360), none, QSize(880, 618), screen,
            QRect(280, 171, 880, 618)},
        {"shrinks around its centre", QRect(280, 171, 880, 618), none, QSize(640, 360), screen,
            QRect(400, 300, 640, 360)},
        {"the frame adds its margins", QRect(400, 300, 640, 360), QMargins(1, 28, 1, 1), QSize(880, 618), screen,
            QRect(279, 157, 882, 647)},
        {"pulled back from the right and bottom edges", QRect(1200, 700, 640, 360), none, QSize(880, 618), screen,
            QRect(560, 282, 880, 618)},
        {"pulled back from the left and top edges", QRect(-50, 0, 640, 360), none, QSize(880, 618), screen,
            QRect(0, 30, 880, 618)},
        {"larger than the screen takes the screen", QRect(100, 100, 640, 360), none, QSize(2000, 1000), screen,
            QRect(0, 30, 1440, 870)},
        {"no screen: no clamping", QRect(-500, -500, 640, 360), none, QSize(880, 618), std::nullopt,
            QRect(-620, -629, 880, 618)},
        {"within a pixel: left alone", QRect(3000, 3000, 881, 617), none, QSize(880, 618), screen, std::nullopt},
        {"one side off by two: re-framed", QRect(280, 171, 882, 618), none, QSize(880, 618), screen,
            QRect(281, 171, 880, 618)},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(QuorvinWindowController::targetFrame(row.current, row.margins, row.content, row.area), row.expected)
            << row.what;
    }
    // On an 800 × 600 screen with a panel the signed-in window, title bar included, fills what is
    // left; on one smaller than its minimum it keeps the minimum, its title bar on the screen.
    const QSize minimum = QuorvinWindowController::signedInMinimum;
    EXPECT_EQ(QuorvinWindowController::targetFrame(
                  QRect(80, 105, 640, 360), QMargins(1, 28, 1, 1), QSize(880, 670), QRect(0, 0, 800, 570), minimum),
        QRect(0, 0, 800, 570));
    EXPECT_EQ(QuorvinWindowController::targetFrame(
                  QRect(0, 0, 640, 360), QMargins(1, 28, 1, 1), QSize(880, 670), QRect(0, 0, 600, 380), minimum),
        QRect(0, 0, 642, 429));

    // A card near the bottom turned into a titled window: once its title bar is known, the whole
    // frame is pulled back onto the screen, and shrunk where the screen is too low for it.
    EXPECT_EQ(QuorvinWindowController::clampedFrame(QRect(280, 260, 882, 699), screen), QRect(280, 201, 882, 699));
    EXPECT_EQ(QuorvinWindowController::clampedFrame(QRect(280, 100, 882, 699), screen), QRect(280, 100, 882, 699));
    EXPECT_EQ(QuorvinWindowController::clampedFrame(QRect(0, 0, 800, 599), QRect(0, 0, 800, 570), QSize(642, 429)),
        QRect(0, 0, 800, 570));
}

TEST(QuorvinWindowController, AppliesTheSizesAndChromeOfEachState)
{
    // The page below the toolbar row has its full 618 where the screen allows; the window resizes
    // and maximises.
    const auto in = QuorvinWindowController::metrics(true);
    EXPECT_EQ(in.contentSize, QSize(880, 670));
    EXPECT_EQ(in.contentMinimum, QSize(640, 400));
    EXPECT_EQ(in.contentMaximum, QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    const auto out = QuorvinWindowController::metrics(false);
    EXPECT_EQ(out.contentMinimum, QSize(640, 360));
    EXPECT_EQ(out.contentMaximum, QSize(640, 360));

    // Whatever the test screen, the window lands where the frame computation puts it, measured
    // before the new size limits resize the window from its corner.
    QWidget window;
    window.setGeometry(QRect(QPoint(300, 200), QSize(880, 670)));
    window.show();
    const auto area = window.screen()->availableGeometry();
    const auto margins = [&] {
        const QRect frame = window.frameGeometry();
        const QRect content = window.geometry();
        return QMargins(content.left() - frame.left(), content.top() - frame.top(), frame.right() - content.right(),
            frame.bottom() - content.bottom());
    };

    auto expected = QuorvinWindowController::targetFrame(window.frameGeometry(), margins(), QSize(640, 360), area);
    ASSERT_TRUE(expected);
    QuorvinWindowController::apply(false, &window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(window.windowTitle().isEmpty());
    EXPECT_EQ(window.frameGeometry().topLeft(), expected->topLeft());
    EXPECT_EQ(window.size(), QSize(640, 360));

    expected = QuorvinWindowController::targetFrame(
        window.frameGeometry(), margins(), QSize(880, 670), area, QuorvinWindowController::signedInMinimum);
    ASSERT_TRUE(expected);
    QuorvinWindowController::apply(true, &window);
    EXPECT_FALSE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(window.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Quorvin"));
    EXPECT_EQ(window.frameGeometry().topLeft(), expected->topLeft());
    EXPECT_EQ(window.size(), expected->size().shrunkBy(margins()));
    EXPECT_TRUE(area.contains(window.frameGeometry())) << "the test screen is smaller than the window's preference";
    EXPECT_EQ(window.minimumSize(), QSize(640, 400));

    // Already the right size: the window stays where the user put it, even partly off screen.
    window.move(-100, 50);
    const QRect placed = window.frameGeometry();
    QuorvinWindowController::apply(true, &window);
    EXPECT_EQ(window.frameGeometry(), placed);
}

TEST(QuorvinWindowController, ChangesTheFlagsOnlyWhenTheFrameChanges)
{
    QWidget window;
    int hides = 0;
    struct HideCounter : QObject {
        int *count;
        explicit HideCounter(int *counter)
            : count(counter)
        {
        }
        bool eventFilter(QObject *, QEvent *event) override
        {
            *count += event->type() == QEvent::Hide ? 1 : 0;
            return false;
        }
    } counter(&hides);
    window.installEventFilter(&counter);
    QuorvinWindowController::apply(true, &window);
    window.show();
    // Shown, the window holds hint bits Qt adds on its own besides the ones asked for.
    ASSERT_NE(window.windowFlags(), Qt::WindowFlags(Qt::Window));

    QuorvinWindowController::apply(true, &window);
    EXPECT_EQ(hides, 0) << "the same frame again hid the window";
    QuorvinWindowController::apply(false, &window);
    EXPECT_EQ(hides, 1);
    EXPECT_TRUE(window.isVisible());
    QuorvinWindowController::apply(false, &window);
    EXPECT_EQ(hides, 1);
}

TEST(QuorvinWindowController, RefitsToAShrinkingAreaUntilTheUserMovesTheWindow)
{
    QWidget window;
    window.show();
    QuorvinWindowController::apply(true, &window);
    QScreen *screen = window.screen();
    const QRect placed = window.frameGeometry();
    ASSERT_TRUE(screen->availableGeometry().contains(placed));

    // A panel that comes up later reserves a strip along the bottom, over the bottom of the window.
    const QRect abovePanel = screen->availableGeometry().adjusted(0, 0, 0, -(placed.height() / 4));
    ASSERT_FALSE(abovePanel.contains(placed));
    Q_EMIT screen->availableGeometryChanged(abovePanel);
    EXPECT_TRUE(abovePanel.contains(window.frameGeometry())) << "the window stays under the panel";
    EXPECT_EQ(window.frameGeometry().width(), placed.width());

    // The user moves the window: from then on it stays where the user put it.
    const QRect fitted = window.frameGeometry();
    window.windowHandle()->setPosition(window.windowHandle()->position() + QPoint(0, 10));
    QCoreApplication::processEvents();
    const QRect moved = window.frameGeometry();
    ASSERT_EQ(moved, fitted.translated(0, 10));
    Q_EMIT screen->availableGeometryChanged(abovePanel.adjusted(0, 0, 0, -20));
    EXPECT_EQ(window.frameGeometry(), moved);
}
