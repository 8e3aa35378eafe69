/*
 * Asks, in a modal warning box, whether to quit, and reports whether the quit button was the one
 * pressed.
 */
#include "app/QuorvinQuitController.h"

#include "app/QuorvinMessageBoxText.h"
#include "app/Strings.h"

#include <QMessageBox>
#include <QPushButton>

namespace quorvin {

bool QuorvinQuitController::confirmQuit(QWidget *parent)
{
    QMessageBox alert(parent);
    alert.setObjectName(QStringLiteral("quorvinQuitConfirmation"));
    alert.setIcon(QMessageBox::Warning);
    alert.setWindowModality(Qt::ApplicationModal);
    alert.setText(AppText::quitMessage);
    alert.setInformativeText(AppText::quitInformative);
    // This runs after the informative text is set, because the fit measures that text's lines.
    fitMessageBoxText(&alert);
    auto *quit = alert.addButton(AppText::quitConfirm, QMessageBox::AcceptRole);
    auto *cancel = alert.addButton(AppText::quitCancel, QMessageBox::RejectRole);
    quit->setObjectName(QStringLiteral("quitConfirm"));
    cancel->setObjectName(QStringLiteral("quitCancel"));
    alert.setDefaultButton(quit);
    alert.setEscapeButton(cancel);
    alert.exec();
    // Any answer other than the quit button, including Escape, returns false.
    return alert.clickedButton() == quit;
}

} // namespace quorvin
