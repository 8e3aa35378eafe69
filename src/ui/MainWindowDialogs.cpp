/*
 * Keeps the main window's message boxes and its about sheet in step with the flags in
 * ContentViewState. render runs once at construction and again on every content change. For each
 * flag, it opens a box when the flag is up and no box for it is visible, and it silently closes
 * the visible box when the flag is down. Each answer is passed to a MainWindowDialogsModel method,
 * except that closing the about sheet lowers showingGuide directly. Boxes open window-modal,
 * delete themselves once closed, and are held in QPointer slots that go null at deletion.
 */
#include "ui/MainWindowDialogs.h"

#include "app/QuorvinMessageBoxText.h"
#include "app/Strings.h"
#include "ui/ContentViewModel.h"
#include "ui/QuorvinAboutSheetView.h"
#include "ui/QuorvinPaletteBinding.h"
#include "ui/Strings.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace quorvin {

// This object is parented to the window, so it is destroyed with it; m_model is built from the
// service, the content model and the login item.
MainWindowDialogs::MainWindowDialogs(QuorvinMacService &service, ContentViewModel &content, LoginItem &loginItem,
    QuorvinUpdateController &updates, QWidget *window)
    : QObject(window)
    , m_content(content)
    , m_updates(updates)
    , m_window(window)
    , m_model(service, content, loginItem)
{
    connect(&m_content, &ContentViewModel::changed, this, &MainWindowDialogs::render);
    // As the window appears: a sync may have succeeded before it did.
    QTimer::singleShot(0, &m_model, &MainWindowDialogsModel::maybePromptForLaunchAtLogin);
    // The first render shows any dialog whose flag was already up before this object existed.
    render();
}

// Every box carries the application name as its window title, the heading as its text and the
// message as informative text. WA_DeleteOnClose frees the box after it closes, which is what later
// nulls its QPointer slot.
QMessageBox *MainWindowDialogs::makeBox(const QString &name, const QString &title, const QString &message)
{
    auto *box = new QMessageBox(m_window);
    box->setObjectName(name);
    box->setWindowTitle(AppText::appName);
    box->setText(title);
    box->setInformativeText(message);
    fitMessageBoxText(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

// The slot is set before open(), so a render running while the box is up sees it through isOpen
// and does not stack a second box.
void MainWindowDialogs::present(
    QPointer<QMessageBox> &slot, QMessageBox *box, std::function<void(QAbstractButton *)> answer)
{
    slot = box;
    // clickedButton() reports the escape button when the box is dismissed with Escape, so the
    // answer handler receives a button for that path as well.
    connect(box, &QDialog::finished, this, [box, answer = std::move(answer)] { answer(box->clickedButton()); });
    box->open();
}

void MainWindowDialogs::render()
{
    const ContentViewState &state = m_content.state();
    // One that was answered may still wait for its deletion.
    const auto isOpen = [](const auto &slot) { return slot && slot->isVisible(); };
    // A dialog whose flag went down elsewhere closes without answering.
    const auto close = [](QPointer<QMessageBox> &slot) {
        if (slot && slot->isVisible()) {
            slot->disconnect();
            slot->close();
        }
    };

    // Without the isOpen check, a render caused by any unrelated content change would open a
    // second rebuild box over the first.
    if (state.showingRebuildCloudConfirmation && !isOpen(m_rebuild)) {
        auto *box = makeBox(
            QStringLiteral("rebuildCloudConfirmation"), UiText::rebuildCloudTitle, UiText::rebuildCloudMessage);
        box->setIcon(QMessageBox::Warning);
        auto *rebuild = box->addButton(UiText::rebuildCloudConfirm, QMessageBox::DestructiveRole);
        rebuild->setObjectName(QStringLiteral("rebuildCloudConfirm"));
        QuorvinPaletteBinding::markDestructive(rebuild);
        auto *cancel = box->addButton(UiText::dialogCancel, QMessageBox::RejectRole);
        cancel->setObjectName(QStringLiteral("rebuildCloudCancel"));
        // Cancel is the default for the destructive rebuild, so Return never starts it; only an
        // explicit click on the rebuild button does.
        box->setDefaultButton(static_cast<QPushButton *>(cancel));
        box->setEscapeButton(cancel);
        present(m_rebuild, box, [this, rebuild](QAbstractButton *clicked) {
            // Any other outcome, Escape included, counts as a cancel.
            clicked == rebuild ? m_model.confirmCloudRebuild() : m_model.cancelCloudRebuild();
        });
    } else if (!state.showingRebuildCloudConfirmation) {
        close(m_rebuild);
    }

    if (state.showingCleanupPrecheckConfirmation && !isOpen(m_precheck)) {
        auto *box = makeBox(QStringLiteral("cleanupPrecheckConfirmation"), UiText::cleanupPrecheckTitle,
            UiText::cleanupPrecheckMessage);
        auto *start = box->addButton(UiText::cleanupPrecheckStart, QMessageBox::AcceptRole);
        start->setObjectName(QStringLiteral("cleanupPrecheckStart"));
        auto *cancel = box->addButton(UiText::dialogCancel, QMessageBox::RejectRole);
        cancel->setObjectName(QStringLiteral("cleanupPrecheckCancel"));
        // Unlike the rebuild box, Return here starts the precheck.
        box->setDefaultButton(static_cast<QPushButton *>(start));
        box->setEscapeButton(cancel);
        present(m_precheck, box, [this, start](QAbstractButton *clicked) {
            clicked == start ? m_model.startCleanupPrecheck() : m_model.cancelCleanupPrecheck();
        });
    } else if (!state.showingCleanupPrecheckConfirmation) {
        close(m_precheck);
    }

    if (state.showingCleanupResultConfirmation && !isOpen(m_result)) {
        // The result box is built elsewhere because its buttons depend on what the model reports
        // for the cleanup.
        openCleanupResult();
    } else if (!state.showingCleanupResultConfirmation) {
        close(m_result);
    }

    if (state.showingDiagnosticUploadConfirmation && !isOpen(m_upload)) {
        auto *box = makeBox(QStringLiteral("diagnosticUploadConfirmation"), UiText::diagnosticUploadTitle,
            UiText::diagnosticUploadMessage);
        auto *upload = box->addButton(UiText::diagnosticUploadConfirm, QMessageBox::AcceptRole);
        upload->setObjectName(QStringLiteral("diagnosticUploadConfirm"));
        auto *cancel = box->addButton(UiText::dialogCancel, QMessageBox::RejectRole);
        cancel->setObjectName(QStringLiteral("diagnosticUploadCancel"));
        box->setDefaultButton(static_cast<QPushButton *>(upload));
        box->setEscapeButton(cancel);
        present(m_upload, box, [this, upload](QAbstractButton *clicked) {
            clicked == upload ? m_model.confirmDiagnosticUpload() : m_model.cancelDiagnosticUpload();
        });
    } else if (!state.showingDiagnosticUploadConfirmation) {
        close(m_upload);
    }

    if (state.showingLaunchAtLoginPrompt && !isOpen(m_prompt)) {
        auto *box = makeBox(QStringLiteral("launchAtLoginPrompt"), UiText::launchAtLoginPromptTitle,
            UiText::launchAtLoginPromptMessage);
        box->setIcon(QMessageBox::Question);
        auto *enable = box->addButton(UiText::launchAtLoginPromptEnable, QMessageBox::AcceptRole);
        enable->setObjectName(QStringLiteral("launchAtLoginEnable"));
        auto *later = box->addButton(UiText::launchAtLoginPromptLater, QMessageBox::RejectRole);
        later->setObjectName(QStringLiteral("launchAtLoginLater"));
        box->setDefaultButton(static_cast<QPushButton *>(enable));
        box->setEscapeButton(later);
        present(m_prompt, box, [this, enable](QAbstractButton *clicked) {
            clicked == enable ? m_model.enableLaunchAtLoginFromPrompt() : m_model.declineLaunchAtLoginPrompt();
        });
    } else if (!state.showingLaunchAtLoginPrompt) {
        close(m_prompt);
    }

    if (state.showingLaunchAtLoginPromptError && !isOpen(m_promptError)) {
        // The message text is whatever error message the state holds when the box opens; it is not
        // refreshed while the box stays open.
        auto *box = makeBox(QStringLiteral("launchAtLoginPromptError"), AppText::launchAtLoginFailedTitle,
            state.launchAtLoginPromptErrorMessage);
        box->setIcon(QMessageBox::Warning);
        auto *dismiss = box->addButton(AppText::launchAtLoginFailedClose, QMessageBox::RejectRole);
        dismiss->setObjectName(QStringLiteral("launchAtLoginErrorClose"));
        box->setEscapeButton(dismiss);
        // Every way of closing this box, whatever button is pressed, leads to the same dismiss
        // call.
        present(m_promptError, box, [this](QAbstractButton *) { m_model.dismissLaunchAtLoginError(); });
    } else if (!state.showingLaunchAtLoginPromptError) {
        close(m_promptError);
    }

    if (state.showingGuide && !isOpen(m_about)) {
        auto *sheet = new QuorvinAboutSheetView(m_updates, m_window);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        // The sheet lowers showingGuide itself when it finishes, so the render that follows does
        // not reopen it.
        connect(sheet, &QDialog::finished, &m_content,
            [this] { m_content.edit([](ContentViewState &edited) { edited.showingGuide = false; }); });
        m_about = sheet;
        sheet->open();
    } else if (!state.showingGuide && m_about && m_about->isVisible()) {
        // The finished handler is dropped first, so closing here does not write to the content
        // state again.
        m_about->disconnect();
        m_about->close();
    }
}

// The delete button appears only when the model supplies a title for it. Dismiss is both the
// default and the escape button, so no keyboard path deletes anything.
void MainWindowDialogs::openCleanupResult()
{
    auto *box = makeBox(QStringLiteral("cleanupResultConfirmation"), UiText::cleanupResultTitle,
        m_model.completedCleanupDialogMessage());
    QAbstractButton *remove = nullptr;
    if (const auto title = m_model.cleanupDeleteButtonTitle()) {
        remove = box->addButton(*title, QMessageBox::DestructiveRole);
        remove->setObjectName(QStringLiteral("cleanupDelete"));
        QuorvinPaletteBinding::markDestructive(remove);
    }
    auto *dismiss = box->addButton(m_model.cleanupDismissButtonTitle(), QMessageBox::RejectRole);
    dismiss->setObjectName(QStringLiteral("cleanupDismiss"));
    box->setDefaultButton(static_cast<QPushButton *>(dismiss));
    box->setEscapeButton(dismiss);
    present(m_result, box, [this, remove](QAbstractButton *clicked) {
        // With no delete button, remove is null; the remove check keeps a null clicked button from
        // matching it and deleting.
        remove &&clicked == remove ? m_model.deleteCleanupCandidates() : m_model.dismissCleanupResult();
    });
}

} // namespace quorvin
