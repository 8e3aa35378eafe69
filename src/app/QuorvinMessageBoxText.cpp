#include "app/QuorvinMessageBoxText.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>

#include <algorithm>

namespace quorvin {

namespace {

// About 36 ideographs of the dialogs' text: a line longer than that is read more easily wrapped.
constexpr int readableMeasure = 480;
// What the icon, the margins and the window's frame take beside the text on a narrow screen.
constexpr int besideTheText = 160;

} // namespace

void fitMessageBoxText(QMessageBox *box)
{
    auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    if (!label || label->text().isEmpty()) {
        return;
    }
    const QFontMetrics metrics(label->font());
    int widest = 0;
    for (const QString &line : label->text().split(u'\n')) {
        widest = std::max(widest, metrics.horizontalAdvance(line) + 1);
    }
    int measure = readableMeasure;
    if (const QScreen *screen = box->screen() ? box->screen() : QGuiApplication::primaryScreen()) {
        measure = std::min(measure, screen->availableGeometry().width() - besideTheText);
    }
    label->setMinimumWidth(std::max(std::min(widest, measure), 0));
}

} // namespace quorvin
