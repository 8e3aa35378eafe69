/*
 * Renders dashboard widgets onto images under a test ApplicationLook and compares pixel colours
 * with the values expected for the light and the dark scheme. The render helper draws each widget
 * alone onto a transparent image, so a faded fill shows up in the alpha channel. look.set switches
 * the scheme between renders of the same widget, which checks that the widgets follow the look
 * without being rebuilt. The about sheet test checks the static version text and that Return
 * accepts the dialog.
 */
#include "ApplicationLook.h"
#include "ViewRig.h"
#include "ui/ActivityLogRowModel.h"
#include "ui/ActivityLogRowView.h"
#include "ui/QuorvinAboutSheetView.h"
#include "ui/QuorvinMacTheme.h"
#include "ui/QuorvinSwitch.h"
#include "ui/QuorvinSyncActionTile.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <QTest>

using namespace quorvin;
using namespace Qt::Literals::StringLiterals;

namespace {

// The widget alone on a transparent ground.
QImage render(QWidget &widget)
{
    // Premultiplied ARGB filled with transparent keeps the alpha of whatever the widget draws.
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Only DrawChildren is passed, so the window background is not painted and the ground stays
    // transparent.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

TEST(DashboardLook, TilesSwitchesAndRowsDrawInTheApplicationsLook)
{
    test::ApplicationLook look(ColorScheme::Light);
    QWidget window;
    QuorvinSyncActionTile refresh(u"手动刷新"_s, QuorvinSymbol::ArrowClockwise, QuorvinMacTheme::accentBlue,
        QuorvinDynamicColor::quorvinDynamic(0xFFFFFF, 0xFFFFFF), &window);
    // The tile gets its own height so that the fill point below lies inside it.
    refresh.resize(160, QuorvinSyncActionTile::tileHeight);
    // Bottom right: away from the symbol and the title.
    const QPoint fill(150, 44);
    EXPECT_EQ(render(refresh).pixelColor(fill).name(), u"#1e88e5"_s);
    // The same tile is rendered again after the scheme change.
    look.set(ColorScheme::Dark);
    EXPECT_EQ(render(refresh).pixelColor(fill).name(), u"#4ea3f1"_s);
    // Disabled: faded to 0.55 of its fill.
    refresh.setEnabled(false);
    // Only the alpha is checked; the transparent ground is what makes it measurable.
    EXPECT_NEAR(render(refresh).pixelColor(fill).alphaF(), 0.55, 0.01);

    // A switch shows its value in the tint; the knob stays white.
    QuorvinSwitch toggle(QuorvinMacTheme::accentBlue, &window);
    toggle.resize(toggle.sizeHint());
    toggle.setChecked(true);
    const QImage on = render(toggle);
    toggle.setChecked(false);
    const QImage off = render(toggle);
    // A point six pixels in from the left end of the track, at mid-height.
    const QPoint track(6, toggle.height() / 2);
    EXPECT_EQ(on.pixelColor(track).name(), u"#4ea3f1"_s);
    // Off, the track may be any colour but the tint.
    EXPECT_NE(off.pixelColor(track).name(), u"#4ea3f1"_s);

    // An activity row's card follows the look too.
    const ActivityLogLine line {QUuid::createUuid(), QDateTime::currentDateTimeUtc(), u"同步"_s, u"全量拉取"_s, {}};
    // The line's own creation time serves as the row's reference time.
    ActivityLogRowView row(ActivityLogRowModel(line, line.createdAt), &window);
    row.resize(300, row.sizeHint().height());
    // The look is still dark here; a point ten pixels from the right edge lands on the card.
    EXPECT_EQ(render(row).pixelColor(290, row.height() / 2).name(), u"#1a1e24"_s);
    look.set(ColorScheme::Light);
    EXPECT_EQ(render(row).pixelColor(290, row.height() / 2).name(), u"#ffffff"_s);
}

TEST(DashboardLook, AboutSheetShowsTheVersionAndClosesOnReturn)
{
    EXPECT_EQ(QuorvinAboutSheetView::versionText(u"1.2"_s, u"34"_s), u"版本 1.2（34）"_s);
    // A missing version and a missing build each show as "-".
    EXPECT_EQ(QuorvinAboutSheetView::versionText(QString(), QString()), u"版本 -（-）"_s);

    test::ViewRig rig;
    QuorvinAboutSheetView sheet(*rig.updates);
    sheet.show();
    EXPECT_GE(sheet.width(), 620);
    EXPECT_GE(sheet.height(), 470);
    // The update check is the sheet's prominent action: filled in the accent colour.
    auto *check = sheet.findChild<QPushButton *>(u"aboutCheckForUpdates"_s);
    ASSERT_NE(check, nullptr);
    // The pixel four in from the left at mid-height counts as the fill; blue well above red
    // accepts any bluish accent.
    const QColor fill = check->grab().toImage().pixelColor(4, check->height() / 2);
    EXPECT_GT(fill.blue(), fill.red() + 80) << fill.name().toStdString();
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible());
    // Return accepts the dialog rather than only hiding it.
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}
