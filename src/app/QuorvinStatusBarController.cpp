#include "app/QuorvinStatusBarController.h"

#include "app/QuorvinQuitController.h"
#include "app/Strings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/shell/StatusBar.h"

#include <QCoreApplication>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

namespace quorvin {

QuorvinStatusBarController::QuorvinStatusBarController(
    StatusBar &statusBar, UserDefaults &defaults, Actions actions, QObject *parent)
    : QObject(parent)
    , m_statusBar(statusBar)
    , m_defaults(defaults)
    , m_actions(std::move(actions))
{
    if (!m_actions.confirmQuit) {
        m_actions.confirmQuit = [] { return QuorvinQuitController::confirmQuit(); };
    }
    if (!m_actions.terminate) {
        m_actions.terminate = [] { QCoreApplication::quit(); };
    }
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == AppText::showMenuBarIconKey) {
            synchronizeVisibility();
        }
    });
    synchronizeVisibility();
}

QuorvinStatusBarController::~QuorvinStatusBarController() = default;

bool QuorvinStatusBarController::hiddenBySetting() const
{
    // A value of another type than Bool reads as absent, which shows the item.
    return m_defaults.boolean(AppText::showMenuBarIconKey) == false;
}

void QuorvinStatusBarController::removeStatusItem()
{
    m_statusItem.reset();
}

void QuorvinStatusBarController::synchronizeVisibility()
{
    if (hiddenBySetting()) {
        removeStatusItem();
    } else {
        installStatusItemIfNeeded();
    }
}

void QuorvinStatusBarController::restoreMenuBarItemIfNeeded()
{
    removeStatusItem();
    if (!hiddenBySetting()) {
        installStatusItemIfNeeded();
    }
}

void QuorvinStatusBarController::installStatusItemIfNeeded()
{
    if (m_statusItem || m_isInstallingStatusItem) {
        return;
    }
    m_isInstallingStatusItem = true;
    StatusItemDescription description;
    description.icon = makeMenuBarIcon();
    description.toolTip = AppText::appName;
    description.menu = makeStatusMenu();
    description.activated = [this] {
        if (m_actions.openMainWindow) {
            m_actions.openMainWindow();
        }
    };
    // Kept even while the session has no status area: it shows itself when one appears (a panel
    // started after the application).
    m_statusItem = m_statusBar.addItem(std::move(description));
    m_isInstallingStatusItem = false;
}

QList<StatusMenuEntry> QuorvinStatusBarController::makeStatusMenu()
{
    return {
        {AppText::menuOpen,
            [this] {
                if (m_actions.openMainWindow) {
                    m_actions.openMainWindow();
                }
            }},
        {AppText::menuCheckForUpdates,
            [this] {
                if (m_actions.checkForUpdates) {
                    m_actions.checkForUpdates();
                }
            }},
        {QString(), {}},
        {AppText::menuQuit, [this] { quitQuorvin(); }},
    };
}

void QuorvinStatusBarController::quitQuorvin()
{
    if (m_actions.confirmQuit()) {
        m_actions.terminate();
    }
}

QIcon QuorvinStatusBarController::makeMenuBarIcon()
{
    const QString asset = QStringLiteral(":/quorvin/MenuBarIcon.png");
    if (QFile::exists(asset)) {
        return QIcon(asset);
    }
    // The application's icon in small: white ticks and lines on a blue tile. Panels come light
    // and dark and say nothing of which they are; two tones read on both (the tile stands out
    // from either, the marks from the tile), where marks in the text colour alone were black on a
    // dark panel. Drawn for each size a panel asks for, so the strokes fall on whole pixels.
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The blue of the application's icon, kept between a luminance of 0.17 and 0.25: 3:1 at
        // least against a black, a white or a light grey panel and under the white marks.
        const QRectF tile(0, 0, size, size);
        QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
        fill.setColorAt(0, QColor(56, 136, 228));
        fill.setColorAt(1, QColor(34, 116, 211));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(tile, size * 0.22, size * 0.22);
        const qreal unit = size / 16.0;
        painter.setPen(QPen(Qt::white, std::max(1.4, 1.5 * unit), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        for (const qreal top : {4.2, 9.0}) {
            QPainterPath tick;
            tick.moveTo(3.0 * unit, (top + 1.4) * unit);
            tick.lineTo(4.6 * unit, (top + 2.9) * unit);
            tick.lineTo(7.2 * unit, (top + 0.2) * unit);
            painter.drawPath(tick);
            painter.drawLine(QPointF(9.2 * unit, (top + 1.6) * unit), QPointF(13.0 * unit, (top + 1.6) * unit));
        }
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace quorvin
