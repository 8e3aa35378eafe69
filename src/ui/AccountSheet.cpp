/*
 * Builds and drives the account sheet, a window-modal dialog whose widgets mirror
 * AccountPopoverModel and its phone and password editor models. The constructor lays out a
 * scrolling page and connects ContentViewModel::changed to render(). render() opens or closes the
 * dialog from the state flag and refreshes labels and enabled states. It also rebuilds the device
 * rows when the sessions change, and shows the editors, deletion page and removal confirmation as
 * overlays covering the sheet. Clicks only call model methods, and their effects come back through
 * the next render(). Focus handling keeps the keyboard inside the topmost overlay and moves it
 * away from controls that vanish or become disabled.
 */
#include "ui/AccountSheet.h"

#include "account/CloudAccount.h"
#include "app/QuorvinMessageBoxText.h"
#include "ui/AccountAvatarButton.h"
#include "ui/AccountAvatarImageLoader.h"
#include "ui/AccountPasswordEditorView.h"
#include "ui/AccountPhoneEditorView.h"
#include "ui/CloudDeviceTexts.h"
#include "ui/ContentViewModel.h"
#include "ui/QtAvatarImageChooser.h"
#include "ui/QuorvinAccountDeletionView.h"
#include "ui/QuorvinLabel.h"
#include "ui/QuorvinMacCard.h"
#include "ui/QuorvinMacTheme.h"
#include "ui/QuorvinPaletteBinding.h"
#include "ui/QuorvinSoftTextField.h"
#include "ui/QuorvinTextButton.h"
#include "ui/Strings.h"

#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvin {

namespace {

// The width is fixed. The height ranges between the next two values, and fitToScreen() may lower
// both on a short screen.
constexpr int sheetWidth = 420;
constexpr int sheetMinimumHeight = 500;
constexpr int sheetMaximumHeight = 600;
// The device list stops growing at this height and scrolls beyond it.
constexpr int deviceListMaximumHeight = 260;
// What a window manager's title bar and border take, at most, above and below the sheet.
constexpr int sheetTitleBarAllowance = 40;

QuorvinLabel *makeLabel(
    const QString &text, int pixelSize, QFont::Weight weight, QuorvinDynamicColor color, QWidget *parent)
{
    return new QuorvinLabel(text, pixelSize, weight, color, parent);
}

QuorvinTextButton *makeButton(const QString &text, int pixelSize, QFont::Weight weight, QuorvinDynamicColor color,
    const QString &objectName, QWidget *parent)
{
    auto *button = new QuorvinTextButton(text, pixelSize, weight, parent);
    button->setObjectName(objectName);
    button->setColors(color, QuorvinMacTheme::systemGray);
    return button;
}

// A hairline in the border colour.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget *parent)
        : QWidget(parent)
    {
        // One pixel high; the width comes from the layout.
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QuorvinMacTheme::cardBorder.resolve());
    }
};

// The round "×" at the sheet's leading edge.
class SheetCloseButton final : public QAbstractButton {
public:
    explicit SheetCloseButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void focusInEvent(QFocusEvent *event) override
    {
        // The sheet gives it the focus as it opens; a ring shows only once the keyboard moves it.
        m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
        QAbstractButton::focusInEvent(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Dimmed while pressed.
        painter.setOpacity(isDown() ? 0.78 : 1.0);
        if (hasFocus() && m_keyboardFocus) {
            painter.setPen(QPen(QuorvinMacTheme::accentBlue.resolve(), 2));
            // The ring is inset by one pixel so its two-pixel pen stays inside the 28-pixel
            // square.
            painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        painter.setPen(QPen(QuorvinMacTheme::cardBorder.resolve(), 1));
        painter.setBrush(QuorvinMacTheme::surfaceSubtle.resolve());
        // The half-pixel inset puts the one-pixel border on pixel centres.
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        painter.setPen(QPen(QuorvinMacTheme::secondaryText.resolve(), 1.8, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = QRectF(rect()).center();
        // Two diagonals, each spanning 8 px through the centre, form the cross.
        painter.drawLine(c + QPointF(-4, -4), c + QPointF(4, 4));
        painter.drawLine(c + QPointF(-4, 4), c + QPointF(4, -4));
    }

private:
    bool m_keyboardFocus = false;
};

// An eye, struck through while the number is masked; accent blue when there is a number to show.
class PhoneVisibilityButton final : public QAbstractButton {
public:
    explicit PhoneVisibilityButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        // Checked means the number is shown, which matches render()'s
        // setChecked(isAccountPhoneVisible).
        setCheckable(true);
        setFixedSize(20, 20);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = (isEnabled() ? QuorvinMacTheme::accentBlue : QuorvinMacTheme::systemGray).resolve();
        painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The box leaves 2 px at each side and 5 px above and below, so on the 20x20 button the
        // eye is 16x10.
        const QRectF box = QRectF(rect()).adjusted(2, 5, -2, -5);
        QPainterPath eye;
        eye.moveTo(box.left(), box.center().y());
        // Two quadratic curves, with control points 0.6 of the box height beyond its top and
        // bottom, close into the eye outline.
        eye.quadTo(box.center().x(), box.top() - box.height() * 0.6, box.right(), box.center().y());
        eye.quadTo(box.center().x(), box.bottom() + box.height() * 0.6, box.left(), box.center().y());
        painter.drawPath(eye);
        painter.setBrush(color);
        painter.drawEllipse(box.center(), 2.0, 2.0);
        if (!isChecked()) {
            // The strike runs across the eye, 3 px past the box at each end vertically, and is
            // drawn only when unchecked.
            painter.drawLine(QPointF(box.left() + 1, box.bottom() + 3), QPointF(box.right() - 1, box.top() - 3));
        }
    }
};

QString sessionsSignature(const QList<CloudDeviceSessionPayload> &sessions, const QString &currentSession)
{
    // The current session ID comes first, so a change in which row is this device rebuilds the
    // list even when the sessions are unchanged.
    QStringList parts {currentSession};
    for (const auto &session : sessions) {
        parts << session.session_id.value_or(QString()) << session.client_kind.value_or(QString())
              << session.device_label.value_or(QString()) << session.last_seen_at.value_or(QString());
    }
    // A control character joins the fields so that neighbouring values cannot run together into
    // the same signature.
    return parts.join(QChar(0x1F));
}

bool takesTabFocus(const QWidget *widget, const QWidget *window)
{
    // A widget counts only if its policy includes Tab focus, it is enabled, and it would be
    // visible within the window.
    return (widget->focusPolicy() & Qt::TabFocus) != 0 && widget->isEnabled() && widget->isVisibleTo(window);
}

// The control after (or before) `from` in the tab order that lies inside `area`; null when none.
QWidget *nextInside(QWidget *area, QWidget *from, bool next, const QWidget *window)
{
    QWidget *candidate = from;
    // The chain is a ring through every widget of the window: once round at most.
    for (int steps = 0; steps < 10000; ++steps) {
        // The walk stops when it comes back round to `from`, or after the fixed step bound.
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (candidate == from) {
            break;
        }
        // isAncestorOf limits matches to descendants of `area`; `area` itself is never returned.
        if (area->isAncestorOf(candidate) && takesTabFocus(candidate, window)) {
            return candidate;
        }
    }
    return nullptr;
}

} // namespace

// The two editor models are built on m_popover, and m_chooser starts out pointing at the sheet's
// own chooser.
AccountSheet::AccountSheet(ContentViewModel &content, AccountAvatarImageLoader &avatar, QWidget *parent)
    : QDialog(parent)
    , m_content(content)
    , m_avatar(avatar)
    , m_popover(content)
    , m_phoneEditor(m_popover)
    , m_passwordEditor(m_popover)
    , m_ownChooser(std::make_unique<QtAvatarImageChooser>())
    , m_chooser(m_ownChooser.get())
{
    setObjectName(QStringLiteral("accountSheet"));
    // Window-modal blocks the parent window, not the whole application.
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    setMinimumHeight(sheetMinimumHeight);
    setMaximumHeight(sheetMaximumHeight);
    // The sheet starts at the tallest allowed size; the scroll area absorbs any shortfall.
    resize(sheetWidth, sheetMaximumHeight);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setObjectName(QStringLiteral("accountSheetScroll"));
    // widgetResizable makes the body follow the viewport width; with the horizontal bar off, only
    // vertical scrolling remains.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *body = new QWidget(scroll);
    scroll->setWidget(body);
    // The scroll area would fill its page with the window colour; the sheet paints the page.
    body->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);

    auto *close = new SheetCloseButton(body);
    m_close = close;
    close->setObjectName(QStringLiteral("accountSheetCloseButton"));
    close->setAccessibleName(UiText::accountSheetClose);
    // The button only clears the state flag; render() closes the dialog when it sees the flag off.
    connect(close, &QAbstractButton::clicked, this, [this] { m_popover.closeAccountPopover(); });
    column->addWidget(close, 0, Qt::AlignLeft);
    column->addWidget(makeIdentityHeader(body));
    m_profileStatus = makeLabel(QString(), 12, QFont::Normal, QuorvinMacTheme::secondaryText, body);
    m_profileStatus->setObjectName(QStringLiteral("accountProfileStatus"));
    m_profileStatus->setWordWrap(true);
    m_profileStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_profileStatus);
    column->addWidget(makePersonalInfo(body));
    column->addWidget(makeDevices(body));
    auto *deletionRow = new QHBoxLayout();
    deletionRow->setContentsMargins(0, 0, 2, 0);
    deletionRow->addStretch(1);
    m_deleteAccount = makeButton(UiText::accountDeletionButton, 13, QFont::DemiBold, QuorvinMacTheme::danger,
        QStringLiteral("accountDeletionButton"), body);
    connect(m_deleteAccount, &QAbstractButton::clicked, this, [this] { m_popover.openAccountDeletion(); });
    deletionRow->addWidget(m_deleteAccount);
    column->addLayout(deletionRow);
    // The trailing stretch keeps the cards at the top when the sheet is taller than its content.
    column->addStretch(1);

    // The editor views are children of the dialog, not of the scrolled body, so placeOverlays()
    // can cover the whole sheet with them. They start hidden, and render() shows them from the
    // state.
    m_phoneEditorView = new AccountPhoneEditorView(m_phoneEditor, this);
    m_passwordEditorView = new AccountPasswordEditorView(m_passwordEditor, this);
    m_phoneEditorView->hide();
    m_passwordEditorView->hide();

    // m_avatarButton exists only after makeIdentityHeader() has run above.
    m_avatarButton->setLoader(&m_avatar);
    connect(&m_content, &ContentViewModel::changed, this, &AccountSheet::render);
    // The first render fills the widgets, and opens the dialog at once if the flag is already set.
    render();
}

AccountSheet::~AccountSheet() = default;

void AccountSheet::setAvatarImageChooser(AvatarImageChooser *chooser)
{
    // A null chooser falls back to the sheet's own, so m_chooser never becomes null.
    m_chooser = chooser ? chooser : m_ownChooser.get();
}

QWidget *AccountSheet::makeIdentityHeader(QWidget *parent)
{
    auto *header = new QWidget(parent);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    m_avatarButton = new AccountAvatarButton(AccountAvatarButton::Look::Sheet, header);
    m_avatarButton->setObjectName(QStringLiteral("accountAvatarButton"));
    m_avatarButton->setAccessibleName(UiText::accountAvatarChange);
    connect(m_avatarButton, &QAbstractButton::clicked, this, &AccountSheet::chooseAvatar);
    row->addWidget(m_avatarButton);

    // Page 0 holds the title and pencil, page 1 the field and checkmark; render() picks the page
    // from isProfileNicknameEditing.
    m_nickname = new QStackedWidget(header);
    auto *shown = new QWidget(m_nickname);
    auto *shownRow = new QHBoxLayout(shown);
    shownRow->setContentsMargins(0, 0, 0, 0);
    shownRow->setSpacing(8);
    m_title = makeLabel(QString(), 24, QFont::Bold, QuorvinMacTheme::primaryText, shown);
    m_title->setObjectName(QStringLiteral("accountTitleLabel"));
    // However long the name, the pencil and the logout button stay in the sheet.
    m_title->setElideMode(Qt::ElideRight);
    shownRow->addWidget(m_title);
    m_nicknameEdit = makeButton(QStringLiteral("✎"), 15, QFont::DemiBold, QuorvinMacTheme::accentBlue,
        QStringLiteral("nicknameEditButton"), shown);
    m_nicknameEdit->setAccessibleName(UiText::accountNicknameEdit);
    m_nicknameEdit->setToolTip(UiText::accountNicknameEdit);
    connect(m_nicknameEdit, &QAbstractButton::clicked, this, [this] { m_popover.openProfileNicknameEditor(); });
    shownRow->addWidget(m_nicknameEdit);
    shownRow->addStretch(1);
    m_nickname->addWidget(shown);

    auto *editing = new QWidget(m_nickname);
    auto *editingRow = new QHBoxLayout(editing);
    editingRow->setContentsMargins(0, 0, 0, 0);
    editingRow->setSpacing(8);
    // Only textEdited feeds the draft. It is not emitted for render()'s setText, so pushing the
    // draft back into the field does not loop.
    m_nicknameField = new QuorvinSoftTextField(editing);
    m_nicknameField->setObjectName(QStringLiteral("nicknameField"));
    m_nicknameField->setPlaceholderText(UiText::accountNicknamePlaceholder);
    // Return does not save: only the checkmark does.
    connect(m_nicknameField, &QLineEdit::textEdited, this,
        [this](const QString &text) { m_popover.setNicknameDraft(text); });
    editingRow->addWidget(m_nicknameField, 1);
    m_nicknameSave = makeButton(QStringLiteral("✓"), 15, QFont::Bold, QuorvinMacTheme::accentBlue,
        QStringLiteral("nicknameSaveButton"), editing);
    m_nicknameSave->setAccessibleName(UiText::accountNicknameSave);
    m_nicknameSave->setToolTip(UiText::accountNicknameSave);
    connect(m_nicknameSave, &QAbstractButton::clicked, this, [this] { m_popover.saveProfileNickname(); });
    editingRow->addWidget(m_nicknameSave);
    m_nickname->addWidget(editing);
    // Stretch 1 gives the name block all free width between the avatar and the logout button.
    row->addWidget(m_nickname, 1);

    m_logout = makeButton(UiText::accountLogout, 15, QFont::DemiBold, QuorvinMacTheme::danger,
        QStringLiteral("accountLogoutButton"), header);
    // Reached by Tab alone: a click signs out at once anyway, and a focus it kept would let a
    // later Return or Space sign out unasked.
    m_logout->setFocusPolicy(Qt::TabFocus);
    connect(m_logout, &QAbstractButton::clicked, this, [this] { m_popover.logout(); });
    row->addWidget(m_logout);
    return header;
}

QWidget *AccountSheet::makePersonalInfo(QWidget *parent)
{
    auto *card = new QuorvinMacCard(16, 20, parent);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    column->addWidget(makeLabel(UiText::accountPersonalInfo, 19, QFont::Bold, QuorvinMacTheme::primaryText, card));

    auto *phoneRow = new QHBoxLayout();
    phoneRow->setSpacing(5);
    phoneRow->addWidget(makeLabel(UiText::phoneRowTitle, 15, QFont::DemiBold, QuorvinMacTheme::primaryText, card));
    m_phoneVisibility = new PhoneVisibilityButton(card);
    m_phoneVisibility->setObjectName(QStringLiteral("phoneVisibilityButton"));
    connect(m_phoneVisibility, &QAbstractButton::clicked, this, [this] { m_popover.togglePhoneVisibility(); });
    phoneRow->addWidget(m_phoneVisibility);
    phoneRow->addSpacing(12);
    phoneRow->addStretch(1);
    m_phoneText = makeLabel(QString(), 15, QFont::Medium, QuorvinMacTheme::primaryText, card);
    m_phoneText->setObjectName(QStringLiteral("accountPhoneText"));
    m_phoneText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    phoneRow->addWidget(m_phoneText);
    m_phoneEdit = makeButton(
        UiText::accountEdit, 13, QFont::DemiBold, QuorvinMacTheme::accentBlue, QStringLiteral("phoneEditButton"), card);
    connect(m_phoneEdit, &QAbstractButton::clicked, this, [this] {
        // Login is checked here because the phone editor model's openPhoneEditor() does not check
        // it.
        if (m_content.isLoggedIn()) {
            m_phoneEditor.openPhoneEditor();
        }
    });
    phoneRow->addWidget(m_phoneEdit);
    column->addLayout(phoneRow);
    column->addWidget(new Divider(card));

    auto *passwordRow = new QHBoxLayout();
    passwordRow->setSpacing(10);
    passwordRow->addWidget(
        makeLabel(UiText::accountPasswordRow, 15, QFont::DemiBold, QuorvinMacTheme::primaryText, card));
    passwordRow->addStretch(1);
    m_passwordValue = makeLabel(QString(), 15, QFont::Medium, QuorvinMacTheme::primaryText, card);
    m_passwordValue->setObjectName(QStringLiteral("accountPasswordValue"));
    m_passwordValue->setTextInteractionFlags(Qt::TextSelectableByMouse);
    passwordRow->addWidget(m_passwordValue);
    m_passwordEdit = makeButton(UiText::accountEdit, 13, QFont::DemiBold, QuorvinMacTheme::accentBlue,
        QStringLiteral("passwordEditButton"), card);
    connect(m_passwordEdit, &QAbstractButton::clicked, this, [this] { m_passwordEditor.openPasswordEditor(); });
    passwordRow->addWidget(m_passwordEdit);
    column->addLayout(passwordRow);
    return card;
}

QWidget *AccountSheet::makeDevices(QWidget *parent)
{
    auto *card = new QuorvinMacCard(16, 20, parent);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    auto *heading = new QHBoxLayout();
    heading->setSpacing(8);
    heading->addWidget(makeLabel(UiText::devicesHeading, 19, QFont::Bold, QuorvinMacTheme::primaryText, card));
    heading->addStretch(1);
    m_devicesRefresh = makeButton(UiText::devicesRefresh, 15, QFont::DemiBold, QuorvinMacTheme::accentBlue,
        QStringLiteral("devicesRefreshButton"), card);
    connect(m_devicesRefresh, &QAbstractButton::clicked, this, [this] { m_popover.refreshDevices(); });
    heading->addWidget(m_devicesRefresh);
    column->addLayout(heading);
    m_devicesEmpty = makeLabel(UiText::devicesEmpty, 14, QFont::Medium, QuorvinMacTheme::secondaryText, card);
    m_devicesEmpty->setObjectName(QStringLiteral("devicesEmptyLabel"));
    column->addWidget(m_devicesEmpty);
    auto *scroll = new QScrollArea(card);
    scroll->setObjectName(QStringLiteral("deviceListScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rows sit on the card itself. (A style sheet would do it too, but would hold the rows'
    // colours from following the look.)
    scroll->viewport()->setAutoFillBackground(false);
    m_deviceList = new QWidget(scroll);
    m_deviceRows = new QVBoxLayout(m_deviceList);
    m_deviceRows->setContentsMargins(0, 0, 0, 0);
    m_deviceRows->setSpacing(0);
    // setWidget moves the list into the scroll area's viewport; renderDevices() relies on that
    // parent chain to find the scroll area.
    scroll->setWidget(m_deviceList);
    m_deviceList->setAutoFillBackground(false);
    column->addWidget(scroll);
    return card;
}

void AccountSheet::chooseAvatar()
{
    if (!m_popover.beginAvatarChoice()) {
        return;
    }
    // The chooser may answer after the sheet is destroyed; the QPointer turns the callback into a
    // no-op then.
    QPointer<AccountSheet> self(this);
    m_chooser->choose(this, [self](AvatarImageChooser::Result result) {
        if (self) {
            self->m_popover.finishAvatarChoice(result);
        }
    });
}

void AccountSheet::render()
{
    const ContentViewState &state = m_content.state();
    const CloudAccount &account = m_popover.account();
    const bool loggedIn = m_content.isLoggedIn();

    // Shown and hidden with the main view's flag; each appearance starts from fresh drafts.
    if (state.showingAccountPopover && !isVisible()) {
        // Each appearance starts at the top, wherever the last one was left, with the focus on
        // the close button rather than where the last one left it.
        m_scroll->verticalScrollBar()->setValue(0);
        // Fitting happens before open(), so the dialog first appears at the screen-limited height.
        fitToScreen();
        open();
        m_close->setFocus(Qt::OtherFocusReason);
        m_popover.appear();
        // The scroll position is set to the top again after the popover's reset, so the sheet is
        // still at the top once appear() has run.
        m_scroll->verticalScrollBar()->setValue(0);
        // This opening path skips the widget refresh below; the widgets are updated by the next
        // render().
        return;
    }
    if (!state.showingAccountPopover && isVisible()) {
        // done() is called directly, because the overridden reject() only routes to the models and
        // would not close the dialog.
        QDialog::done(QDialog::Rejected);
    }

    m_avatarButton->setInitial(m_popover.accountAvatarInitial());
    m_avatarButton->setSaving(account.isCloudProfileSaving());
    m_avatarButton->setEnabled(m_popover.canChangeAvatar());
    m_nickname->setCurrentIndex(state.isProfileNicknameEditing ? 1 : 0);
    m_title->setTextIfChanged(m_popover.accountToolbarTitle());
    m_nicknameEdit->setEnabled(m_popover.canOpenProfileNicknameEditor());
    // The text is set only when it differs, since setText would reset the cursor and selection
    // while the user types.
    if (m_nicknameField->text() != state.cloudProfileNicknameDraft) {
        m_nicknameField->setText(state.cloudProfileNicknameDraft);
    }
    m_nicknameSave->setEnabled(m_popover.canAttemptProfileNicknameSave());
    m_logout->setEnabled(loggedIn);
    // m_shownNicknameEditing remembers the last rendered mode, so focus moves only when the mode
    // flips, not on every render.
    if (state.isProfileNicknameEditing != m_shownNicknameEditing) {
        // Typing goes into the field as it opens; the pencil takes the focus back as it closes.
        m_shownNicknameEditing = state.isProfileNicknameEditing;
        QWidget *next = m_shownNicknameEditing ? static_cast<QWidget *>(m_nicknameField) : m_nicknameEdit;
        // Focus moves only while the sheet is visible and only to a control that can take it, for
        // example not to a pencil disabled during a save.
        if (isVisible() && takesTabFocus(next, this)) {
            next->setFocus(Qt::OtherFocusReason);
        }
    }
    m_profileStatus->setText(account.cloudProfileStatus());
    // A failure reads as one; progress and results stay quiet.
    m_profileStatus->setColor(
        account.cloudProfileStatusIsFailure() ? QuorvinMacTheme::danger : QuorvinMacTheme::secondaryText);
    // Hidden when the status is empty, and while the password editor is showing.
    m_profileStatus->setVisible(!account.cloudProfileStatus().isEmpty() && !state.showingPasswordEditor);

    m_phoneVisibility->setChecked(state.isAccountPhoneVisible);
    m_phoneVisibility->setAccessibleName(state.isAccountPhoneVisible ? UiText::phoneHide : UiText::phoneShow);
    m_phoneVisibility->setToolTip(m_phoneVisibility->accessibleName());
    // Disabled when there is no label, so the eye greys out.
    m_phoneVisibility->setEnabled(m_popover.canTogglePhoneVisibility());
    m_phoneText->setText(m_popover.accountPhoneText());
    m_phoneEdit->setEnabled(loggedIn);
    m_passwordValue->setText(m_popover.passwordRowValue());
    m_passwordEdit->setEnabled(loggedIn);

    m_devicesRefresh->setText(m_popover.devicesRefreshLabel());
    m_devicesRefresh->setEnabled(m_popover.canRefreshDevices());
    renderDevices();
    m_deleteAccount->setEnabled(m_popover.canOpenAccountDeletion());

    // Each editor view is raised and rendered only while it is shown.
    m_phoneEditorView->setVisible(state.showingPhoneEditor);
    if (state.showingPhoneEditor) {
        m_phoneEditorView->raise();
        m_phoneEditorView->render();
    }
    m_passwordEditorView->setVisible(state.showingPasswordEditor);
    if (state.showingPasswordEditor) {
        m_passwordEditorView->raise();
        m_passwordEditorView->render();
    }
    renderDeletionPage();
    // placeOverlays() comes last, so a deletion page created just above is sized to the sheet at
    // once.
    renderRemovalConfirmation();
    placeOverlays();

    // The keyboard follows what is on top: into an overlay as it opens, back to what opened it
    // as it closes.
    QWidget *overlay = shownOverlay();
    // m_lastOverlay holds the top overlay from the previous render, and focus moves only when it
    // changes. For example, going from the phone editor to no overlay returns focus to the phone
    // row's edit button.
    if (overlay != m_lastOverlay) {
        QWidget *closed = m_lastOverlay;
        m_lastOverlay = overlay;
        if (overlay) {
            focusSafely();
        } else {
            returnFocusFrom(closed);
        }
    }
}

QWidget *AccountSheet::shownOverlay() const
{
    // Priority is the deletion page, then the password editor, then the phone editor; the first
    // visible one counts as the top.
    if (m_deletion && m_deletion->isVisibleTo(this)) {
        return m_deletion;
    }
    for (QWidget *editor : {static_cast<QWidget *>(m_passwordEditorView), static_cast<QWidget *>(m_phoneEditorView)}) {
        if (editor->isVisibleTo(this)) {
            return editor;
        }
    }
    return nullptr;
}

void AccountSheet::focusSafely()
{
    if (QWidget *overlay = shownOverlay()) {
        // Its first field, ready for typing; else its first control.
        for (auto *field : overlay->findChildren<QLineEdit *>()) {
            // The first enabled, visible line edit, in the order findChildren returns them, takes
            // the focus.
            if (takesTabFocus(field, this)) {
                field->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
        // Starting from the overlay itself finds the first focusable control after it in the chain
        // that lies inside it.
        if (QWidget *first = nextInside(overlay, overlay, true, this)) {
            first->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // With no overlay, or none holding a focusable control, the close button takes the focus.
    m_close->setFocus(Qt::OtherFocusReason);
}

void AccountSheet::returnFocusFrom(QWidget *closedOverlay)
{
    // Once the sheet has closed, there is nothing to return focus to.
    if (!isVisible()) {
        return;
    }
    // The deletion page is the only other overlay, so the delete button is the default opener.
    QWidget *opener = m_deleteAccount;
    if (closedOverlay == m_phoneEditorView) {
        opener = m_phoneEdit;
    } else if (closedOverlay == m_passwordEditorView) {
        opener = m_passwordEdit;
    }
    if (takesTabFocus(opener, this)) {
        opener->setFocus(Qt::OtherFocusReason);
    } else {
        // An opener that cannot take focus, such as the delete button disabled during a deletion,
        // hands over to focusSafely().
        focusSafely();
    }
}

bool AccountSheet::focusNextPrevChild(bool next)
{
    // The focus also moves by itself, as by Tab, when the control holding it is hidden or
    // disabled: a nickname saved by its checkmark, a busy upload. Along the chain that led to
    // "退出", where the next Return signed out. It goes somewhere safe instead.
    QWidget *focused = focusWidget();
    if (focused && (!focused->isEnabled() || !focused->isVisibleTo(this))) {
        focusSafely();
        return true;
    }
    // Tab keeps to the overlay on top: the sheet below it is out of reach, as it is for the mouse.
    if (QWidget *overlay = shownOverlay()) {
        // With nothing focused, the walk starts at the overlay itself. True is returned even when
        // no target is found, so Tab never leaves the overlay.
        if (QWidget *target = nextInside(overlay, focused ? focused : overlay, next, this)) {
            target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        }
        return true;
    }
    // Without an overlay, the dialog's ordinary tabbing applies.
    return QDialog::focusNextPrevChild(next);
}

void AccountSheet::renderDevices()
{
    const CloudAccount &account = m_popover.account();
    const auto &sessions = account.cloudDeviceSessions();
    const QString signature = sessionsSignature(sessions, account.cloudSessionID());
    // Rows are rebuilt only when the signature changes; otherwise only the button texts and
    // enabled states below are refreshed.
    if (signature != m_shownDevices) {
        m_shownDevices = signature;
        m_devices.clear();
        // takeAt(0) drains the layout, rows and dividers alike, until it returns null. Each item
        // is deleted, and its widget is hidden now and deleted later.
        while (QLayoutItem *item = m_deviceRows->takeAt(0)) {
            if (QWidget *widget = item->widget()) {
                // A row's own button may be the one being clicked right now.
                widget->hide();
                widget->deleteLater();
            }
            delete item;
        }
        for (qsizetype i = 0; i < sessions.size(); ++i) {
            const CloudDeviceSessionPayload &session = sessions[i];
            auto *row = new QWidget(m_deviceList);
            row->setObjectName(QStringLiteral("deviceRow"));
            auto *layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 4, 0, 4);
            layout->setSpacing(12);
            auto *texts = new QVBoxLayout();
            texts->setSpacing(4);
            QuorvinLabel *title = makeLabel(
                m_popover.cloudDeviceTitle(session), 15, QFont::DemiBold, QuorvinMacTheme::primaryText, row);
            title->setObjectName(QStringLiteral("deviceTitle"));
            title->setElideMode(Qt::ElideRight);
            texts->addWidget(title);
            QuorvinLabel *subtitle = makeLabel(
                CloudDeviceTexts::cloudDeviceSubtitle(session), 13, QFont::Medium, QuorvinMacTheme::secondaryText, row);
            subtitle->setObjectName(QStringLiteral("deviceSubtitle"));
            subtitle->setElideMode(Qt::ElideRight);
            texts->addWidget(subtitle);
            layout->addLayout(texts, 1);
            // remove stays null for the current device, whose row shows a label instead of a
            // button.
            DeviceRow entry {session, nullptr};
            if (m_popover.isCurrentDeviceSession(session)) {
                auto *current = makeLabel(UiText::deviceCurrent, 14, QFont::DemiBold, QuorvinMacTheme::accentBlue, row);
                current->setObjectName(QStringLiteral("deviceCurrentLabel"));
                layout->addWidget(current);
            } else {
                entry.remove = makeButton(UiText::deviceRemove, 14, QFont::DemiBold, QuorvinMacTheme::systemGray,
                    QStringLiteral("deviceRemoveButton"), row);
                entry.remove->setProperty("sessionID", session.session_id.value_or(QString()));
                // The session is captured by value, so each button keeps its own session even
                // after the account's list changes.
                connect(entry.remove, &QAbstractButton::clicked, this,
                    [this, session] { m_popover.requestDeviceRemoval(session); });
                layout->addWidget(entry.remove);
            }
            m_deviceRows->addWidget(row);
            // Shown now, not on the next turn of the loop, so the list's height counts it at once.
            row->show();
            m_devices.push_back(entry);
            // Dividers go only between rows, never after the last one.
            if (i + 1 < sessions.size()) {
                auto *divider = new QWidget(m_deviceList);
                auto *dividerLayout = new QVBoxLayout(divider);
                dividerLayout->setContentsMargins(0, 8, 0, 8);
                dividerLayout->addWidget(new Divider(divider));
                m_deviceRows->addWidget(divider);
                divider->show();
            }
        }
    }
    m_devicesEmpty->setVisible(sessions.isEmpty());
    // As high as its rows, up to the limit; beyond it the list scrolls on its own.
    QWidget *scroll = m_deviceList->parentWidget()->parentWidget();
    // The scroll area is found two parents up: the list sits in its viewport. Both it and the
    // empty label follow whether any session exists.
    scroll->setVisible(!sessions.isEmpty());
    // Example: rows totalling 180 px give a 180 px list, while rows totalling 400 px give 260 px
    // and scroll.
    scroll->setFixedHeight(std::min(m_deviceList->sizeHint().height(), deviceListMaximumHeight));
    // This runs on every render. A row's button shows the removing text for the session being
    // revoked, and every button is disabled while any revoke runs.
    for (const DeviceRow &row : m_devices) {
        if (row.remove) {
            row.remove->setText(
                m_popover.isRemovingDeviceSession(row.session) ? UiText::deviceRemoving : UiText::deviceRemove);
            row.remove->setEnabled(m_popover.canRemoveDeviceSession(row.session));
        }
    }
}

void AccountSheet::renderRemovalConfirmation()
{
    const bool pending = m_popover.isDeviceRemovalConfirmationShown();
    if (!pending) {
        // The member is cleared before close(), so the finished handler below sees a different box
        // and neither confirms nor cancels.
        if (m_removalConfirmation) {
            QMessageBox *box = m_removalConfirmation;
            m_removalConfirmation = nullptr;
            box->close();
        }
        return;
    }
    // Only one box at a time, and none while the sheet is hidden.
    if (m_removalConfirmation || !isVisible()) {
        return;
    }
    // The question stands in the dialog itself: a window title may not be shown at all.
    auto *box = new QMessageBox(
        QMessageBox::Warning, UiText::deviceRemovalTitle, UiText::deviceRemovalTitle, QMessageBox::NoButton, this);
    box->setInformativeText(m_popover.cloudDeviceRemovalConfirmationMessage());
    fitMessageBoxText(box);
    box->setObjectName(QStringLiteral("deviceRemovalConfirmation"));
    // The box deletes itself when closed; both closing paths clear the member first.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QPushButton *remove = box->addButton(UiText::deviceRemove, QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("deviceRemovalConfirmButton"));
    QuorvinPaletteBinding::markDestructive(remove);
    QPushButton *cancel = box->addButton(UiText::deviceRemovalCancel, QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("deviceRemovalCancelButton"));
    // Cancel is the default button, so a bare Return does not remove the device.
    box->setDefaultButton(cancel);
    m_removalConfirmation = box;
    connect(box, &QMessageBox::finished, this, [this, box, remove] {
        if (m_removalConfirmation != box) {
            return;
        }
        m_removalConfirmation = nullptr;
        // Any way of closing other than the remove button, Escape included, cancels.
        if (box->clickedButton() == remove) {
            m_popover.confirmDeviceRemoval();
        } else {
            m_popover.cancelDeviceRemoval();
        }
    });
    // open() shows the box window-modal without blocking; the answer arrives through finished.
    box->open();
}

void AccountSheet::renderDeletionPage()
{
    // The page exists only while the flag is on and the sheet is visible; a hidden sheet drops it.
    const bool showing = m_content.state().showingAccountDeletion && isVisible();
    if (showing && !m_deletion) {
        // Each opening starts empty: no code, no sentence, no status.
        m_deletion = new QuorvinAccountDeletionView(m_popover.account(), m_popover.account().cloudPhoneNumber(), this);
        auto &model = m_deletion->model();
        connect(
            &model, &QuorvinAccountDeletionModel::closeRequested, this, [this] { m_popover.closeAccountDeletion(); });
        connect(&model, &QuorvinAccountDeletionModel::deleted, this, [this] { m_popover.accountDeleted(); });
        // Each opening builds a new view, given the account and its phone number, so it starts
        // empty.
        m_deletion->show();
    } else if (!showing && m_deletion) {
        QuorvinAccountDeletionView *page = m_deletion;
        m_deletion = nullptr;
        page->hide();
        // hide() removes it at once, while deleteLater waits until control returns to the event
        // loop, since a signal from the page may be what led here.
        page->deleteLater();
    }
    if (m_deletion) {
        m_deletion->raise();
    }
}

void AccountSheet::placeOverlays()
{
    for (QWidget *overlay : {static_cast<QWidget *>(m_phoneEditorView), static_cast<QWidget *>(m_passwordEditorView),
             static_cast<QWidget *>(m_deletion.data())}) {
        if (overlay) {
            // Each existing overlay covers the whole dialog, above the scroll area.
            overlay->setGeometry(rect());
        }
    }
}

void AccountSheet::fitToScreen()
{
    // On a low screen the sheet is as high as the screen leaves it, title bar included, and
    // scrolls.
    const QScreen *screen = parentWidget() ? parentWidget()->screen() : this->screen();
    // The parent's screen is used when there is a parent. Without any screen, the height limits
    // stay as they are.
    if (!screen) {
        return;
    }
    const int room = screen->availableGeometry().height() - sheetTitleBarAllowance;
    // Example: 900 px available gives room 860, capped at 600, with a 500 minimum. 480 px gives
    // room 440, so both limits become 440. The clamp keeps a tiny screen from giving a negative
    // height.
    const int highest = std::clamp(room, 0, sheetMaximumHeight);
    setMinimumHeight(std::min(sheetMinimumHeight, highest));
    setMaximumHeight(highest);
}

void AccountSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Fills the whole sheet with the page colour, which the scroll area and body leave unpainted.
    painter.fillRect(rect(), QuorvinMacTheme::pageBackground.resolve());
}

void AccountSheet::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The overlays follow the sheet's size.
    placeOverlays();
}

void AccountSheet::reject()
{
    // Escape or the window's close: the "取消" of the overlay on top (which does nothing while its
    // request runs), else the close button.
    const ContentViewState &state = m_content.state();
    // While the deletion flag is on, Escape never closes the sheet, even if no page has been
    // built.
    if (state.showingAccountDeletion) {
        if (m_deletion) {
            m_deletion->model().cancel();
        }
        return;
    }
    if (state.showingPasswordEditor) {
        m_passwordEditor.closePasswordEditor();
        return;
    }
    if (state.showingPhoneEditor) {
        m_phoneEditor.closePhoneEditor();
        return;
    }
    // Only when no overlay flag is set does Escape clear the sheet's flag; render() then closes
    // the dialog.
    m_popover.closeAccountPopover();
}

} // namespace quorvin
