#include "app/QuorvinWindowController.h"

#include "app/Strings.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace quorvin {

namespace {

const QString dragFilterName = QStringLiteral("quorvinBackgroundDrag");
const QString frameFitName = QStringLiteral("quorvinFrameFit");
constexpr int firstFitLifetimeMs = 3000;
constexpr int firstFitPollMs = 50;

// Lets the borderless card be dragged by any part that does not take the press itself.
class BackgroundDrag final : public QObject {
public:
    explicit BackgroundDrag(QWidget *window)
        : QObject(window)
    {
        setObjectName(dragFilterName);
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            auto *window = static_cast<QWidget *>(watched)->windowHandle();
            if (window && window->startSystemMove()) {
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// Keeps a window's frame in its screen's available area (the screen without its panels) for as
// long as the window is where the app put it.
//
// The first fit waits for the window manager to frame the window, which it does only some time
// after the window was shown with its new decoration and which no event reliably tells: the frame
// is looked at every few milliseconds until it is known, for a few seconds at most.
//
// A panel that reserves its strip only after the window was placed (both started at login) shrinks
// the area later, and a window manager leaves a placed window where it is: the window is fitted
// again. Once its frame is not the one the app gave it, the user moved or resized it, and it stays
// where the user put it from then on.
class FrameFit final : public QObject {
public:
    FrameFit(QWidget *window, bool awaitFrame)
        : QObject(window)
        , m_window(window)
        , m_placed(window->frameGeometry())
        , m_shown(window->isVisible())
    {
        setObjectName(frameFitName);
        window->installEventFilter(this);
        if (awaitFrame) {
            m_firstFit = new QTimer(this);
            connect(m_firstFit, &QTimer::timeout, this, &FrameFit::fitFramed);
            m_firstFit->start(firstFitPollMs);
            QTimer::singleShot(firstFitLifetimeMs, this, &FrameFit::endFirstFit);
        }
        for (QScreen *screen : QGuiApplication::screens()) {
            follow(screen);
        }
        connect(qApp, &QGuiApplication::screenAdded, this, &FrameFit::follow);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Until it is shown only the app places the window.
        if (event->type() == QEvent::Show && !std::exchange(m_shown, true)) {
            m_placed = m_window->frameGeometry();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void follow(QScreen *screen)
    {
        connect(screen, &QScreen::availableGeometryChanged, this,
            [this, screen](const QRect &area) { areaChanged(screen, area); });
    }

    void fitFramed()
    {
        const QRect frame = m_window->frameGeometry();
        QScreen *screen = m_window->screen();
        // Until the window is on screen with its frame, the geometry is the one of a window being
        // made, not where it will be.
        const QWindow *native = m_window->windowHandle();
        if (frame.size() == m_window->size() || !screen || !native || !native->isExposed()) {
            return;
        }
        endFirstFit();
        fit(frame, screen->availableGeometry());
    }

    void endFirstFit()
    {
        if (m_firstFit) {
            m_firstFit->stop();
            std::exchange(m_firstFit, nullptr)->deleteLater();
        }
    }

    void areaChanged(const QScreen *screen, const QRect &area)
    {
        if (screen != m_window->screen()) {
            return;
        }
        const QRect frame = m_window->frameGeometry();
        if (frame == m_placed) {
            fit(frame, area);
        } else if (!m_firstFit) {
            // Moved or resized by the user. (While the window manager frames the window, the first
            // fit takes the new area.)
            deleteLater();
        }
    }

    void fit(const QRect &frame, const QRect &area)
    {
        const QSize margins = frame.size() - m_window->size();
        const QRect fitted = QuorvinWindowController::clampedFrame(frame, area, m_window->minimumSize() + margins);
        if (fitted.size() != frame.size()) {
            m_window->resize(fitted.size() - margins);
        }
        if (fitted.topLeft() != frame.topLeft()) {
            m_window->move(fitted.topLeft());
        }
        m_placed = m_window->frameGeometry();
    }

    QWidget *m_window;
    QRect m_placed;
    bool m_shown;
    QTimer *m_firstFit = nullptr;
};

} // namespace

QuorvinWindowStateMetrics QuorvinWindowController::metrics(bool isAuthenticated)
{
    if (isAuthenticated) {
        return {QSize(880, toolbarHeight + pageHeight), signedInMinimum, QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), true};
    }
    return {QSize(640, 360), QSize(640, 360), QSize(640, 360), false};
}

std::optional<QRect> QuorvinWindowController::targetFrame(const QRect &currentFrame, const QMargins &frameMargins,
    QSize contentSize, std::optional<QRect> visibleArea, QSize contentMinimum)
{
    QSize size = contentSize.grownBy(frameMargins);
    const QSize minimumFrame = contentMinimum.isValid() ? contentMinimum.grownBy(frameMargins) : QSize();
    if (visibleArea) {
        // On a small or scaled screen the window takes what there is, down to its minimum.
        size = size.boundedTo(visibleArea->size()).expandedTo(minimumFrame);
    }
    if (std::abs(size.width() - currentFrame.width()) <= 1 && std::abs(size.height() - currentFrame.height()) <= 1) {
        return std::nullopt;
    }
    int x = currentFrame.x() + (currentFrame.width() - size.width()) / 2;
    int y = currentFrame.y() + (currentFrame.height() - size.height()) / 2;
    const QRect centred(QPoint(x, y), size);
    return visibleArea ? clampedFrame(centred, *visibleArea, minimumFrame) : centred;
}

QRect QuorvinWindowController::clampedFrame(const QRect &frame, const QRect &area, QSize minimumFrame)
{
    const QSize size = frame.size().boundedTo(area.size()).expandedTo(minimumFrame);
    const int x = std::max(std::min(frame.x(), area.x() + area.width() - size.width()), area.x());
    const int y = std::max(std::min(frame.y(), area.y() + area.height() - size.height()), area.y());
    return QRect(QPoint(x, y), size);
}

void QuorvinWindowController::apply(bool isAuthenticated, QWidget *window)
{
    const auto state = metrics(isAuthenticated);
    const bool wasVisible = window->isVisible();

    // Measured before the new size limits resize the window from its corner.
    const QRect frame = window->frameGeometry();
    const QRect content = window->geometry();
    const QMargins margins(content.left() - frame.left(), content.top() - frame.top(), frame.right() - content.right(),
        frame.bottom() - content.bottom());
    std::optional<QRect> area;
    if (auto *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
    }
    const auto target = targetFrame(frame, margins, state.contentSize, area, state.contentMinimum);

    window->setMinimumSize(state.contentMinimum);
    window->setMaximumSize(state.contentMaximum);

    // Changing the flags recreates the native window and hides it, so they change only when the
    // type or the frame differs: Qt adds hint bits (title, buttons) of its own once the window
    // exists, which the flags asked for here never hold.
    const Qt::WindowFlags current = window->windowFlags();
    if ((current & Qt::WindowType_Mask) != Qt::Window || current.testFlag(Qt::FramelessWindowHint) == state.framed) {
        window->setWindowFlags(
            state.framed ? Qt::WindowFlags(Qt::Window) : Qt::WindowFlags(Qt::Window | Qt::FramelessWindowHint));
    }
    window->setAttribute(Qt::WA_TranslucentBackground, !state.framed);
    window->setWindowTitle(state.framed ? AppText::appName : QString());

    auto *drag = window->findChild<QObject *>(dragFilterName, Qt::FindDirectChildrenOnly);
    if (!state.framed && !drag) {
        new BackgroundDrag(window);
    } else if (state.framed && drag) {
        delete drag;
    }

    if (target) {
        window->resize(target->size().shrunkBy(margins));
        window->move(target->topLeft());
        delete window->findChild<QObject *>(frameFitName, Qt::FindDirectChildrenOnly);
        new FrameFit(window, state.framed && area);
    }
    if (wasVisible && !window->isVisible()) {
        window->show();
    }
}

} // namespace quorvin
