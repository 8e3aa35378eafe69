/*
 * Ties chosen palette roles of one widget to dynamic theme colours and re-applies them on each
 * appearance change seen by its event filter. The binding is a child of its widget, so it lives
 * exactly as long as the widget. Only the Active and Inactive colour groups are written; the
 * Disabled group is left as it was.
 */
#include "ui/QuorvinPaletteBinding.h"

#include "ui/QuorvinMacTheme.h"

#include <QAbstractButton>
#include <QEvent>
#include <QWidget>

namespace quorvin {

QuorvinPaletteBinding::QuorvinPaletteBinding(QWidget *widget, QList<Role> roles)
    : QObject(widget)
    , m_widget(widget)
    , m_roles(std::move(roles))
{
    widget->installEventFilter(this);
    apply();
}

void QuorvinPaletteBinding::bind(QWidget *widget, QList<Role> roles)
{
    // The new object is owned by its widget through the QObject parent, so no handle is kept.
    new QuorvinPaletteBinding(widget, std::move(roles));
}

void QuorvinPaletteBinding::markDestructive(QAbstractButton *button)
{
    bind(button, {{QPalette::ButtonText, QuorvinMacTheme::danger}});
}

void QuorvinPaletteBinding::markProminent(QAbstractButton *button)
{
    // ButtonText gets the same value for both appearances, so only the Button colour follows the
    // accent blue.
    bind(button,
        {{QPalette::Button, QuorvinMacTheme::accentBlue},
            {QPalette::ButtonText, QuorvinDynamicColor::quorvinDynamic(0xFFFFFF, 0xFFFFFF)}});
}

bool QuorvinPaletteBinding::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widget && QuorvinDynamicColor::isAppearanceChange(event)) {
        apply();
    }
    // The filter only observes: every event still goes on to the widget.
    return QObject::eventFilter(watched, event);
}

void QuorvinPaletteBinding::apply()
{
    QPalette palette = m_widget->palette();
    for (const Role &role : std::as_const(m_roles)) {
        const QColor color = role.color.resolve();
        palette.setColor(QPalette::Active, role.role, color);
        palette.setColor(QPalette::Inactive, role.role, color);
    }
    // Setting the same colours again changes nothing and sends no further change.
    if (palette != m_widget->palette()) {
        m_widget->setPalette(palette);
    }
}

} // namespace quorvin
