/*
 * Builds the dashboard page: a vertically scrolling column with an overview card (three metric
 * tiles and two status rows) above a two-column body that holds the sync-action and behaviour
 * cards on the left and the activity log on the right. Buttons and switches forward their clicks
 * straight to the DashboardViewModel. Each time the model emits changed, render copies its texts
 * and flags back into the widgets, and the constructor calls it once so the widgets start in step.
 * The helper widgets in the anonymous namespace place their children by hand in resizeEvent
 * instead of through layouts, so their geometry follows the current width directly.
 */
#include "ui/DashboardView.h"

#include "app/QuorvinAppContext.h"
#include "app/QuorvinQuitController.h"
#include "ui/ActivityLogCardView.h"
#include "ui/LaunchAtLoginSettingsToggle.h"
#include "ui/QuorvinAppIconView.h"
#include "ui/QuorvinBehaviorTile.h"
#include "ui/QuorvinBehaviorToggle.h"
#include "ui/QuorvinCardSectionHeader.h"
#include "ui/QuorvinControlPanelCard.h"
#include "ui/QuorvinLabel.h"
#include "ui/QuorvinMacCard.h"
#include "ui/QuorvinMacTheme.h"
#include "ui/QuorvinMetricTile.h"
#include "ui/QuorvinStatusMetaRow.h"
#include "ui/QuorvinSwitch.h"
#include "ui/QuorvinSyncActionTile.h"
#include "ui/QuorvinTextStyle.h"
#include "ui/Strings.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvin {

namespace {

// The gap between the two body columns; leftColumnWidth subtracts it before taking the left
// column's share.
constexpr int columnSpacing = 12;
constexpr int metricSpacing = 8;

// The same colour for both of its variants, used for text on the strongly coloured action tiles.
const QuorvinDynamicColor white = QuorvinDynamicColor::quorvinDynamic(0xFFFFFF, 0xFFFFFF);

// The metric tiles side by side when all of them fit on one line each, else two to a row.
class MetricsArrangement final : public QWidget {
public:
    // The tiles are reparented here and positioned with setGeometry, not a layout. The fixed
    // vertical policy makes the height follow sizeHint, which is why a change in row count must
    // call updateGeometry.
    MetricsArrangement(const QList<QuorvinMetricTile *> &tiles, QWidget *parent)
        : QWidget(parent)
        , m_tiles(tiles)
    {
        for (auto *tile : tiles) {
            tile->setParent(this);
        }
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // Called when a value changed: it may no longer fit in one row.
    void refit()
    {
        // Arranging first places the tiles at the current width at once; updateGeometry then lets
        // the enclosing layout ask for a height that may now be one row or two.
        arrange();
        updateGeometry();
    }

    QSize sizeHint() const override
    {
        // In two columns the row count is the tile count halved and rounded up, so three tiles
        // give two rows and a height of two tile heights plus one spacing. The width hint is
        // always the one-row width, so the layout prefers one row when it can.
        const int rows = inOneRow(width()) ? 1 : (static_cast<int>(m_tiles.size()) + 1) / 2;
        return QSize(oneRowWidth(), rows * QuorvinMetricTile::minimumHeight + (rows - 1) * metricSpacing);
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // The height changes only when the width crosses the one-row threshold, so updateGeometry
        // is called only on a crossing and not on every resize.
        const bool row = inOneRow(width());
        if (row != m_shownInOneRow) {
            m_shownInOneRow = row;
            updateGeometry();
        }
        arrange();
    }

private:
    int oneRowWidth() const
    {
        // There are one fewer gaps than tiles, so three tiles give 16 px of spacing plus the sum
        // of their ideal widths.
        int total = metricSpacing * (static_cast<int>(m_tiles.size()) - 1);
        for (auto *tile : m_tiles) {
            total += tile->idealWidth();
        }
        return total;
    }
    bool inOneRow(int width) const { return oneRowWidth() <= width; }

    void arrange()
    {
        const int height = QuorvinMetricTile::minimumHeight;
        if (inOneRow(width())) {
            // Equal shares of the row, as flexible tiles take.
            const int count = static_cast<int>(m_tiles.size());
            // The division needs a nonempty tile list; the dashboard passes three. At width 400
            // the share is (400 - 16) / 3 = 128, so x is 0, 136 and 272, and the last tile takes
            // 400 - 272 = 128. At width 401 the leftover pixel goes to the last tile, which gets
            // 129.
            const int share = (width() - metricSpacing * (count - 1)) / count;
            for (int index = 0; index < count; ++index) {
                const int x = index * (share + metricSpacing);
                const int w = index == count - 1 ? width() - x : share;
                m_tiles[index]->setGeometry(x, 0, w, height);
            }
            return;
        }
        // The right column takes whatever the left leaves, so odd widths leave no gap. At width
        // 301 the left share is 146 and the right tile starts at 154 with width 147.
        const int share = (width() - metricSpacing) / 2;
        for (int index = 0; index < m_tiles.size(); ++index) {
            const int column = index % 2;
            const int row = index / 2;
            // Tiles fill left to right, then downward, so the third tile sits alone in the left
            // column of the second row.
            m_tiles[index]->setGeometry(column * (share + metricSpacing), row * (height + metricSpacing),
                column == 0 ? share : width() - share - metricSpacing, height);
        }
    }

    QList<QuorvinMetricTile *> m_tiles;
    // Remembers which arrangement was last laid out, so resizeEvent can tell when the threshold
    // has been crossed.
    bool m_shownInOneRow = true;
};

// The two columns of the body: the control cards take 40 % of the width, the activity the rest.
class BodySection final : public QWidget {
public:
    // Both columns are reparented and laid out by hand at the fixed body height.
    BodySection(QWidget *left, QWidget *right, QWidget *parent)
        : QWidget(parent)
        , m_left(left)
        , m_right(right)
    {
        left->setParent(this);
        right->setParent(this);
        setFixedHeight(DashboardView::bodyHeight);
        setObjectName(QStringLiteral("dashboardBody"));
    }

    // In a narrow window the control cards keep the width their switches and labels need, and the
    // page scrolls sideways once the activity cannot give up more.
    QSize minimumSizeHint() const override
    {
        // The minimum width is the left column's minimum, plus the spacing, plus the right
        // column's minimum. Each hint is clamped at zero because an unset minimumSizeHint reports
        // a negative width.
        return QSize(
            leftMinimum() + columnSpacing + std::max(m_right->minimumSizeHint().width(), 0), DashboardView::bodyHeight);
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // The left column gets 40 % of the width unless its contents need more. At width 1000 that
        // is 395 px, and the right column starts at 407 with 593 px; if the left minimum were 420,
        // the right column would get 568 px.
        const int left = std::max(DashboardView::leftColumnWidth(width()), leftMinimum());
        m_left->setGeometry(0, 0, left, DashboardView::bodyHeight);
        // The clamp keeps the right column at width zero, never negative, when the left minimum
        // takes up all the room.
        m_right->setGeometry(
            left + columnSpacing, 0, std::max(width() - left - columnSpacing, 0), DashboardView::bodyHeight);
    }

private:
    int leftMinimum() const { return std::max(m_left->minimumSizeHint().width(), 0); }

    QWidget *m_left;
    QWidget *m_right;
};

// The shortcut switch, with the hint in the tile's lower left corner while the shortcut is on.
class ShortcutTile final : public QuorvinBehaviorTile {
public:
    // Raising the hint keeps it painted above the tile's content, which shares the same parent.
    ShortcutTile(QWidget *content, QuorvinLabel *hint, QWidget *parent)
        : QuorvinBehaviorTile(content, parent)
        , m_hint(hint)
    {
        hint->setParent(this);
        hint->raise();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        // The base class lays out the content first. The hint is then pinned 8 px from the left
        // and 4 px from the bottom, and its width is capped so it stays inside the tile.
        QuorvinBehaviorTile::resizeEvent(event);
        const QSize hint = m_hint->sizeHint();
        m_hint->setGeometry(8, height() - 4 - hint.height(), std::min(hint.width(), width() - 8), hint.height());
    }

private:
    QuorvinLabel *m_hint;
};

// Equal stretch on both columns splits each card's width evenly between its two tiles. The grid
// has no parent until the caller adds it with addLayout.
QGridLayout *tileGrid()
{
    auto *grid = new QGridLayout();
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    return grid;
}

} // namespace

DashboardView::DashboardView(const QuorvinAppContext &context, ContentViewModel &content, QWidget *parent)
    : QWidget(parent)
    , m_model(context, content)
{
    setObjectName(QStringLiteral("dashboard"));
    // window() is evaluated inside the lambda, so the quit confirmation is parented to whatever
    // window holds the dashboard when quitting is requested.
    m_model.setConfirmQuit([this] { return QuorvinQuitController::confirmQuit(window()); });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("dashboardScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // Sideways only in a window narrower than the page can be.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // With the vertical bar always shown, the viewport width stays the same as the page grows past
    // or shrinks below the window height.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The main view paints the page background behind the page.
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll);

    auto *page = new QWidget(m_scroll);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    column->addWidget(makeOverviewCard(page));
    // Created without a parent; BodySection reparents it together with the control section.
    auto *activityCard = new QuorvinMacCard(14, 18);
    activityCard->setObjectName(QStringLiteral("activityColumn"));
    auto *activityColumn = new QVBoxLayout(activityCard);
    activityColumn->setContentsMargins(0, 0, 0, 0);
    activityColumn->setSpacing(10);
    m_activity = new ActivityLogCardView(m_model, activityCard);
    activityColumn->addWidget(m_activity);
    column->addWidget(new BodySection(makeControlSection(page, context), activityCard, page));
    column->addStretch(1);
    m_scroll->setWidget(page);
    // The scroll area would fill its page with the window colour; the main view paints the page.
    page->setAutoFillBackground(false);

    // Connected before the first render, so every later model change reaches the widgets.
    connect(&m_model, &DashboardViewModel::changed, this, &DashboardView::render);
    render();
}

int DashboardView::leftColumnWidth(int width)
{
    // For a width of 1000, (1000 - 12) * 0.4 = 395.2, truncated to 395.
    return static_cast<int>(std::max(width - columnSpacing, 0) * 0.4);
}

QWidget *DashboardView::makeOverviewCard(QWidget *parent)
{
    auto *card = new QuorvinMacCard(14, 18, parent);
    card->setObjectName(QStringLiteral("statusCard"));
    card->setFixedHeight(overviewHeight);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *header = new QHBoxLayout();
    header->setSpacing(10);
    header->addWidget(new QuorvinAppIconView(34, 8, card));
    header->addWidget(new QuorvinLabel(UiText::syncCenterTitle, 18, QFont::Bold, QuorvinMacTheme::primaryText, card));
    header->addStretch(1);
    column->addLayout(header);

    m_reminderCount = new QuorvinMetricTile(UiText::metricReminders, QuorvinSymbol::Checklist);
    m_reminderCount->setObjectName(QStringLiteral("reminderCountMetric"));
    m_localCursor = new QuorvinMetricTile(UiText::metricLocalCursor, QuorvinSymbol::ConnectedPoints);
    m_localCursor->setObjectName(QStringLiteral("localCursorMetric"));
    m_cloudCursor = new QuorvinMetricTile(UiText::metricCloudCursor, QuorvinSymbol::Cloud);
    m_cloudCursor->setObjectName(QStringLiteral("cloudCursorMetric"));
    // The tiles are created without a parent and adopted by the arrangement. render relies on this
    // when it casts m_reminderCount's parent to MetricsArrangement.
    auto *metrics = new MetricsArrangement({m_reminderCount, m_localCursor, m_cloudCursor}, card);
    metrics->setObjectName(QStringLiteral("statusMetrics"));
    column->addWidget(metrics);

    auto *rows = new QHBoxLayout();
    rows->setSpacing(10);
    m_cloudAddress = new QuorvinStatusMetaRow(UiText::statusCloudAddress, QuorvinSymbol::Network, card);
    m_cloudAddress->setObjectName(QStringLiteral("cloudAddressRow"));
    m_syncResult = new QuorvinStatusMetaRow(UiText::statusSyncResult, QuorvinSymbol::CheckmarkSeal, card);
    m_syncResult->setObjectName(QStringLiteral("syncResultRow"));
    // Equal stretch gives each status row half the width; top alignment keeps them level when one
    // wraps to more lines.
    rows->addWidget(m_cloudAddress, 1, Qt::AlignTop);
    rows->addWidget(m_syncResult, 1, Qt::AlignTop);
    column->addLayout(rows);
    column->addStretch(1);
    return card;
}

QWidget *DashboardView::makeControlSection(QWidget *parent, const QuorvinAppContext &context)
{
    auto *section = new QWidget(parent);
    section->setObjectName(QStringLiteral("controlSection"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(makeSyncOperationCard(section));
    column->addWidget(makeMacBehaviorCard(section, context));
    column->addStretch(1);
    return section;
}

QWidget *DashboardView::makeSyncOperationCard(QWidget *parent)
{
    auto *card = new QuorvinControlPanelCard(controlCardHeight, parent);
    card->setObjectName(QStringLiteral("syncOperationCard"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(
        new QuorvinCardSectionHeader(UiText::syncOperationsTitle, QString(), QuorvinSymbol::CirclingArrows, card));

    auto *refresh = new QuorvinSyncActionTile(
        UiText::manualRefreshTile, QuorvinSymbol::ArrowClockwise, QuorvinMacTheme::accentBlue, white, card);
    refresh->setObjectName(QStringLiteral("manualRefreshTile"));
    connect(refresh, &QAbstractButton::clicked, &m_model, &DashboardViewModel::manualRefresh);
    auto *rebuild = new QuorvinSyncActionTile(UiText::rebuildCloudTile, QuorvinSymbol::CloudArrowUp,
        QuorvinMacTheme::softBlue, QuorvinMacTheme::accentBlue, card);
    rebuild->setObjectName(QStringLiteral("rebuildCloudTile"));
    connect(rebuild, &QAbstractButton::clicked, &m_model, &DashboardViewModel::requestCloudRebuild);
    // Kept in a member because render changes its title and enabled state.
    m_cleanup = new QuorvinSyncActionTile(UiText::cleanupTile, QuorvinSymbol::ChecklistChecked,
        QuorvinMacTheme::surfaceSubtle, QuorvinMacTheme::primaryText, card);
    m_cleanup->setObjectName(QStringLiteral("completedCleanupTile"));
    connect(m_cleanup, &QAbstractButton::clicked, &m_model, &DashboardViewModel::requestCompletedCleanup);
    auto *quit
        = new QuorvinSyncActionTile(UiText::quitTile, QuorvinSymbol::Power, QuorvinMacTheme::danger, white, card);
    quit->setObjectName(QStringLiteral("quitTile"));
    connect(quit, &QAbstractButton::clicked, &m_model, &DashboardViewModel::quit);

    auto *grid = tileGrid();
    grid->addWidget(refresh, 0, 0);
    grid->addWidget(rebuild, 0, 1);
    grid->addWidget(m_cleanup, 1, 0);
    grid->addWidget(quit, 1, 1);
    column->addLayout(grid);
    column->addStretch(1);
    return card;
}

QWidget *DashboardView::makeMacBehaviorCard(QWidget *parent, const QuorvinAppContext &context)
{
    auto *card = new QuorvinControlPanelCard(controlCardHeight, parent);
    card->setObjectName(QStringLiteral("macBehaviorCard"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(
        new QuorvinCardSectionHeader(UiText::macBehaviorTitle, QString(), QuorvinSymbol::DesktopComputer, card));

    auto *dock = new QuorvinBehaviorToggle(
        UiText::dockIconSwitch, QuorvinSymbol::DockRectangle, 13, QuorvinMacTheme::accentBlue, card);
    // The switch is kept so render can set its checked state. clicked passes the new checked value
    // straight to the model's setter.
    m_dockIcon = dock->toggle();
    m_dockIcon->setObjectName(QStringLiteral("dockIconSwitch"));
    connect(m_dockIcon, &QAbstractButton::clicked, &m_model, &DashboardViewModel::setShowDockIcon);
    auto *menuBar = new QuorvinBehaviorToggle(
        UiText::menuBarIconSwitch, QuorvinSymbol::MenuBarRectangle, 13, QuorvinMacTheme::accentBlue, card);
    m_menuBarIcon = menuBar->toggle();
    m_menuBarIcon->setObjectName(QStringLiteral("menuBarIconSwitch"));
    connect(m_menuBarIcon, &QAbstractButton::clicked, &m_model, &DashboardViewModel::setShowMenuBarIcon);
    // This toggle reads and writes its own state through the login item and defaults, so render
    // never touches it.
    auto *launchAtLogin = new LaunchAtLoginSettingsToggle(context.loginItem, context.defaults, card);
    auto *shortcut = new QuorvinBehaviorToggle(
        UiText::shortcutSwitch, QuorvinSymbol::Keyboard, 13, QuorvinMacTheme::accentBlue, card);
    m_shortcut = shortcut->toggle();
    m_shortcut->setObjectName(QStringLiteral("shortcutSwitch"));
    connect(m_shortcut, &QAbstractButton::clicked, &m_model, &DashboardViewModel::setMainWindowShortcutEnabled);
    // The hint text is fixed at construction; render only shows or hides it.
    m_shortcutHint = new QuorvinLabel(DashboardViewModel::shortcutHint(), QuorvinTextStyle::caption2, QFont::Medium,
        QuorvinMacTheme::secondaryText, card);
    m_shortcutHint->setObjectName(QStringLiteral("shortcutHint"));

    auto *grid = tileGrid();
    grid->addWidget(new QuorvinBehaviorTile(dock, card), 0, 0);
    grid->addWidget(new QuorvinBehaviorTile(menuBar, card), 0, 1);
    grid->addWidget(new QuorvinBehaviorTile(launchAtLogin, card), 1, 0);
    // The hint goes to the tile rather than the grid, so it is positioned inside the shortcut
    // tile's corner.
    grid->addWidget(new ShortcutTile(shortcut, m_shortcutHint, card), 1, 1);
    column->addLayout(grid);
    column->addStretch(1);
    return card;
}

void DashboardView::render()
{
    // Each result is stored before it is tested, so all three setValue calls run; an inline ||
    // would skip the later ones once an earlier one returned true.
    const bool reminderCountChanged = m_reminderCount->setValue(m_model.reminderCountText());
    const bool localCursorChanged = m_localCursor->setValue(m_model.localCursorText());
    const bool cloudCursorChanged = m_cloudCursor->setValue(m_model.cloudCursorText());
    if (reminderCountChanged || localCursorChanged || cloudCursorChanged) {
        // The refit runs only when a metric value actually changed, because a longer value can
        // push the tiles from one row into two.
        static_cast<MetricsArrangement *>(m_reminderCount->parentWidget())->refit();
    }
    m_cloudAddress->setValue(m_model.cloudBaseURLText());
    m_syncResult->setValue(m_model.syncResultText());

    const QString cleanupTitle = m_model.cleanupTileTitle();
    // The text and accessible name are set only when the title differs, which avoids needless
    // updates on every model change.
    if (m_cleanup->text() != cleanupTitle) {
        m_cleanup->setText(cleanupTitle);
        m_cleanup->setAccessibleName(cleanupTitle);
    }
    m_cleanup->setEnabled(m_model.isCleanupTileEnabled());

    // setChecked does not emit clicked, so updating the switches here does not send the values
    // back to the model.
    m_dockIcon->setChecked(m_model.showDockIcon());
    m_menuBarIcon->setChecked(m_model.showMenuBarIcon());
    m_shortcut->setChecked(m_model.mainWindowShortcutEnabled());
    m_shortcutHint->setVisible(m_model.showsShortcutHint());
}

} // namespace quorvin
