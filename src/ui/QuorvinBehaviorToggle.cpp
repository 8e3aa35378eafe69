/*
 * Lays out one settings row: a symbol, a title that takes the spare width, and a QuorvinSwitch in
 * the caller's tint. The switch keeps the title as its accessible name.
 */
#include "ui/QuorvinBehaviorToggle.h"

#include "ui/QuorvinLabel.h"
#include "ui/QuorvinMacTheme.h"
#include "ui/QuorvinSwitch.h"
#include "ui/QuorvinSymbolView.h"

#include <QHBoxLayout>

namespace quorvin {

QuorvinBehaviorToggle::QuorvinBehaviorToggle(
    const QString &title, QuorvinSymbol symbol, int pixelSize, QuorvinDynamicColor tint, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    // The symbol is drawn one pixel larger than the title text.
    row->addWidget(new QuorvinSymbolView(symbol, pixelSize + 1, QuorvinMacTheme::primaryText, 1.1, this));
    auto *label = new QuorvinLabel(title, pixelSize, QFont::Medium, QuorvinMacTheme::primaryText, this);
    // The Ignored policy lets the layout hand the label any width; the minimum width set next is
    // the only floor.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Whole at any window width: a narrow window gives the control cards this much and scrolls.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(title));
    row->addWidget(label, 1);
    m_switch = new QuorvinSwitch(tint, this);
    // The title label is not linked to the switch, so the accessible name is how assistive tools
    // name it.
    m_switch->setAccessibleName(title);
    row->addWidget(m_switch);
}

} // namespace quorvin
