// The title bar of an accordion panel shows the keyboard focus, whether the
// bar itself or the panel behind it has it.
#include "AppStyle.h"
#include "GMPanelButtonCell.h"
#include "GMPanelView.h"
#include "GMPanelViewController.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

namespace {

// Paints the bar into an image and looks for a pixel near the ring's colour in its six leftmost
// columns, so a title drawn in that strip could give a false match.
bool showsRing(GMPanelButtonCell* bar)
{
    const QColor ring = AppStyle::focusRingColor(AppStyle::palette(AppStyle::Area::Light));
    const QImage picture = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Down the bar's left edge, clear of the title.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < 6; ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            // The three channel differences are summed: 13 off in each gives 39 and matches, 14 in
            // each gives 42 and does not.
            if (std::abs(pixel.red() - ring.red()) + std::abs(pixel.green() - ring.green())
                    + std::abs(pixel.blue() - ring.blue())
                < 40)
                return true;
        }
    return false;
}

} // namespace

TEST(GMPanelButtonCell, TheTitleBarShowsTheKeyboardFocusOfItselfOrItsPanel)
{
    QWidget window;
    window.resize(300, 200);
    auto* panel = new GMPanelView(nullptr, &window);
    panel->setGeometry(0, 0, 300, 150);
    auto* bar = new GMPanelButtonCell(panel);
    bar->setText(QStringLiteral("LIBRARY"));
    bar->setGeometry(0, 0, 300, GMPanelButtonCell::kHeight);
    bar->setFocusPolicy(Qt::StrongFocus);
    // Takes the focus away from both bar and panel; it starts at y 160, below the panel's end at
    // 150.
    auto* elsewhere = new QLineEdit(&window);
    elsewhere->setGeometry(0, 160, 100, 24);
    window.show();
    window.activateWindow();
    // Widgets get the keyboard focus only in an active window, so the checks below depend on this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Without this first check, a bar that showed the ring's colour all the time would pass the
    // two positive ones.
    elsewhere->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(showsRing(bar));
    panel->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(panel->hasFocus());
    EXPECT_TRUE(showsRing(bar)) << "the panel has the focus";
    bar->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(bar->hasFocus());
    EXPECT_TRUE(showsRing(bar)) << "the bar has the focus";
    elsewhere->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(showsRing(bar)) << "the ring leaves with the focus";
}
