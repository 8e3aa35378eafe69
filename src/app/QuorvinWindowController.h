#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

#include <optional>

class QWidget;

namespace quorvin {

// The main window's two looks: signed in, a normal titled window, 880 wide and as high as the
// toolbar row plus the 618 of the page below it where the screen has room, and any size down to
// what the toolbar row needs (the page scrolls); signed out, a borderless, transparent 640 × 360
// card dragged by its background.
struct QuorvinWindowStateMetrics {
    // The size it takes when it opens or changes state, as far as the screen allows.
    QSize contentSize;
    QSize contentMinimum;
    QSize contentMaximum;
    bool framed = true;
};

class QuorvinWindowController {
public:
    // The signed-in window's toolbar row, drawn inside the window above the page.
    static constexpr int toolbarHeight = 52;
    static constexpr int pageHeight = 618;
    // What the signed-in window cannot go below: the toolbar row's controls side by side, and
    // enough of the page to scroll through.
    static constexpr QSize signedInMinimum {640, 400};

    static QuorvinWindowStateMetrics metrics(bool isAuthenticated);

    // `frame` shrunk to fit `area`, though not below `minimumFrame`, then moved the least it takes
    // to lie in it; one still larger than the area keeps its top-left corner in it, so the title
    // bar stays reachable.
    static QRect clampedFrame(const QRect &frame, const QRect &area, QSize minimumFrame = {});

    // The frame for content of `contentSize` around a window now at `currentFrame` whose frame
    // adds `frameMargins` to its content: the current centre is kept, then the frame is fitted
    // into `visibleArea` (the screen without its panels) when there is one, the content shrunk
    // no further than `contentMinimum`. Absent when width and height both are within 1 pixel of
    // the current frame: the window stays put.
    static std::optional<QRect> targetFrame(const QRect &currentFrame, const QMargins &frameMargins, QSize contentSize,
        std::optional<QRect> visibleArea, QSize contentMinimum = {});

    // Brings a top-level widget's chrome, size limits and frame in line with the sign-in state.
    // A window that gains a title bar learns its size only once the window manager has framed
    // it; the frame is then fitted onto the screen once more. From then on, until the user moves
    // or resizes the window, it is fitted again whenever its screen's available area changes.
    static void apply(bool isAuthenticated, QWidget *window);
};

} // namespace quorvin
