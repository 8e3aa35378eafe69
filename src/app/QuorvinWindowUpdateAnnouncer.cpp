/*
 * Offers an available update in a window-modal message box over the main window, at a moment when
 * that window is in front. The constructor registers this object with the controller and forwards
 * application and window activation to it. canAnnounce reports whether the window is active,
 * shown, not minimised and free of an open window-modal dialog. announce builds the box, whose
 * first button runs the callback it is given.
 */
#include "app/QuorvinWindowUpdateAnnouncer.h"

#include "app/QuorvinMessageBoxText.h"
#include "app/QuorvinUpdateController.h"
#include "app/Strings.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace quorvin {

QuorvinWindowUpdateAnnouncer::QuorvinWindowUpdateAnnouncer(QWidget *mainWindow, QuorvinUpdateController &controller)
    : QObject(mainWindow)
    , m_window(mainWindow)
    , m_controller(controller)
{
    mainWindow->installEventFilter(this);
    m_controller.setAnnouncer(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            m_controller.applicationBecameActive();
        }
    });
    // Deferred to the event loop's first pass, so the check runs after construction and after
    // whatever setup the caller does next, not inside the constructor.
    QTimer::singleShot(0, this, [this] {
        m_controller.refreshAvailability();
        m_controller.showAnnouncementIfNeeded();
    });
}

// Clears the registration so the controller keeps no pointer to a destroyed announcer; being
// parented to the main window, this runs when that window is destroyed.
QuorvinWindowUpdateAnnouncer::~QuorvinWindowUpdateAnnouncer()
{
    m_controller.setAnnouncer(nullptr);
}

bool QuorvinWindowUpdateAnnouncer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::WindowActivate) {
        m_controller.windowBecameKey();
    }
    // The event is never consumed: the window still handles its own activation.
    return QObject::eventFilter(watched, event);
}

bool QuorvinWindowUpdateAnnouncer::canAnnounce() const
{
    if (!m_window || QGuiApplication::applicationState() != Qt::ApplicationActive || !m_window->isVisible()
        || !m_window->isActiveWindow() || m_window->isMinimized()) {
        return false;
    }
    // A sheet is a window-modal dialog of this window.
    const auto dialogs = m_window->findChildren<QDialog *>(QString(), Qt::FindDirectChildrenOnly);
    // Only direct children count, so a visible window-modal dialog nested deeper does not block an
    // announcement.
    return std::none_of(dialogs.cbegin(), dialogs.cend(),
        [](const QDialog *dialog) { return dialog->isVisible() && dialog->windowModality() == Qt::WindowModal; });
}

QString QuorvinWindowUpdateAnnouncer::informativeText(const QString &version)
{
    return AppText::updateAnnouncementInformativePrefix + version + AppText::updateAnnouncementInformativeSuffix;
}

QAbstractButton *QuorvinWindowUpdateAnnouncer::addUpdateChoice(QMessageBox &alert)
{
    auto *now = alert.addButton(AppText::updateNow, QMessageBox::AcceptRole);
    auto *later = alert.addButton(AppText::updateLater, QMessageBox::RejectRole);
    now->setObjectName(QStringLiteral("updateNow"));
    later->setObjectName(QStringLiteral("updateLater"));
    // Return or Enter picks updating now, while Escape picks later, which never runs the callback.
    alert.setDefaultButton(now);
    alert.setEscapeButton(later);
    return now;
}

void QuorvinWindowUpdateAnnouncer::announce(const QuorvinAvailableUpdate &update, std::function<void()> updateNow)
{
    if (!m_window) {
        return;
    }
    auto *alert = new QMessageBox(m_window);
    alert->setObjectName(QStringLiteral("quorvinUpdateAnnouncement"));
    // Opened with open(), the box returns at once and frees itself when closed; the click handler
    // below lives only as long as both the box and this announcer.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Information);
    alert->setText(AppText::updateAnnouncementMessage);
    alert->setInformativeText(informativeText(update.version));
    fitMessageBoxText(alert);
    auto *now = addUpdateChoice(*alert);
    connect(alert, &QMessageBox::buttonClicked, this, [now, updateNow = std::move(updateNow)](QAbstractButton *button) {
        // An empty callback makes "update now" simply close the box.
        if (button == now && updateNow) {
            updateNow();
        }
    });
    alert->open();
}

} // namespace quorvin
