/*
 * Builds the dashboard's texts, tile states and switch values by reading QuorvinMacService and
 * ContentViewModel on every call, and turns the dashboard's actions into service calls or flags in
 * the content view state. The constructor forwards the service's and the content model's change
 * signals as changed(), and the activity log's signal as activityLogsChanged(), so a view re-reads
 * its values on these two signals. No dialog opens here: requestCloudRebuild and
 * requestCompletedCleanup only raise flags in ContentViewState, which MainWindowDialogs::render
 * turns into message boxes.
 */
#include "ui/DashboardViewModel.h"

#include "activity/ActivityLog.h"
#include "activity/QuorvinActivityLogStore.h"
#include "app/AppVisibility.h"
#include "app/MainWindowShortcutController.h"
#include "app/QuorvinAppContext.h"
#include "app/QuorvinQuitController.h"
#include "matching/CloudSyncState.h"
#include "platform/concurrency/Clock.h"
#include "sync/CloudMaintenance.h"
#include "sync/CompletedReminderCleanup.h"
#include "sync/QuorvinMacService.h"
#include "ui/ContentViewModel.h"
#include "ui/Strings.h"

#include <QKeySequence>

namespace quorvin {

// PortableText writes the key names the same way on every platform, so the hint text does not
// follow the system's native key naming.
QString DashboardViewModel::shortcutHint()
{
    return UiText::shortcutHintPrefix
        + QKeySequence(MainWindowShortcutController::hotKey()).toString(QKeySequence::PortableText);
}

namespace {

// An empty value becomes UiText::emptyValue, so a blank overview field still shows a placeholder;
// any other value is returned unchanged.
QString orDash(const QString &value)
{
    return value.isEmpty() ? UiText::emptyValue : value;
}

} // namespace

// m_confirmQuit starts as the real quit confirmation and can be replaced through setConfirmQuit;
// m_terminate is copied from the context and may be empty.
DashboardViewModel::DashboardViewModel(const QuorvinAppContext &context, ContentViewModel &content, QObject *parent)
    : QObject(parent)
    , m_service(context.service)
    , m_content(content)
    , m_visibility(context.visibility)
    , m_terminate(context.terminate)
    , m_confirmQuit([] { return QuorvinQuitController::confirmQuit(); })
{
    // Both sources feed the one changed signal, so a view reloads the overview, the tiles and the
    // switches whichever side moved.
    connect(&m_service, &QuorvinMacService::changed, this, &DashboardViewModel::changed);
    connect(&m_content, &ContentViewModel::changed, this, &DashboardViewModel::changed);
    connect(
        &m_service.activityLog(), &ActivityLog::activityLogsChanged, this, &DashboardViewModel::activityLogsChanged);
}

QString DashboardViewModel::reminderCountText() const
{
    return QString::number(m_service.reminderCount()) + UiText::metricRemindersSuffix;
}

QString DashboardViewModel::localCursorText() const
{
    return orDash(m_service.cursor());
}

QString DashboardViewModel::cloudCursorText() const
{
    // No placeholder here: the summary is shown exactly as the sync state returns it.
    return m_service.syncState().cloudCursorSummary();
}

QString DashboardViewModel::cloudBaseURLText() const
{
    return orDash(m_service.normalizedCloudBaseURL());
}

QString DashboardViewModel::syncResultText() const
{
    return orDash(m_service.lastSyncAttemptStatus());
}

QString DashboardViewModel::cleanupTileTitle() const
{
    // The title and isCleanupTileEnabled read the same running flag, so the label and the enabled
    // state always switch together.
    return m_service.completedCleanup().isCompletedCleanupRunning() ? UiText::cleanupRunningTile : UiText::cleanupTile;
}

bool DashboardViewModel::isCleanupTileEnabled() const
{
    return !m_service.completedCleanup().isCompletedCleanupRunning();
}

void DashboardViewModel::manualRefresh()
{
    m_service.maintenance().manualRefresh();
}

void DashboardViewModel::requestCloudRebuild()
{
    // Only the flag is raised; the content change it causes reaches MainWindowDialogs::render,
    // which opens the confirmation.
    m_content.edit([](ContentViewState &state) { state.showingRebuildCloudConfirmation = true; });
}

void DashboardViewModel::requestCompletedCleanup()
{
    // A call that arrives while a cleanup runs is dropped here, the same as a click on the
    // disabled tile.
    if (!isCleanupTileEnabled()) {
        return;
    }
    m_content.edit([](ContentViewState &state) { state.showingCleanupPrecheckConfirmation = true; });
}

void DashboardViewModel::quit()
{
    // The question is asked first; on a no, m_terminate is never checked. On a yes with an empty
    // m_terminate, nothing happens.
    if (m_confirmQuit() && m_terminate) {
        m_terminate();
    }
}

bool DashboardViewModel::showDockIcon() const
{
    return m_content.showDockIcon();
}

void DashboardViewModel::setShowDockIcon(bool value)
{
    m_content.setShowDockIcon(value);
    // The window the user is in stays in front when the taskbar entry goes.
    m_visibility.apply(value, true);
}

bool DashboardViewModel::showMenuBarIcon() const
{
    return m_content.showMenuBarIcon();
}

void DashboardViewModel::setShowMenuBarIcon(bool value)
{
    m_content.setShowMenuBarIcon(value);
}

bool DashboardViewModel::mainWindowShortcutEnabled() const
{
    return m_content.mainWindowShortcutEnabled();
}

void DashboardViewModel::setMainWindowShortcutEnabled(bool value)
{
    m_content.setMainWindowShortcutEnabled(value);
}

QList<ActivityLogLine> DashboardViewModel::activityLogs() const
{
    // mid(0, maxEntries) caps the list. A log holding more than maxEntries lines yields only its
    // first maxEntries; a shorter log is returned whole.
    return m_service.activityLog().activityLogs().mid(0, QuorvinActivityLogStore::maxEntries);
}

void DashboardViewModel::clearActivityLogs()
{
    m_service.activityLog().clearActivityLogs();
}

Clock &DashboardViewModel::clock() const
{
    return m_service.clock();
}

// Relative times follow whatever Clock the service holds, the same one clock() hands out.
QDateTime DashboardViewModel::now() const
{
    return m_service.clock().now();
}

} // namespace quorvin
