// The main window on a screen too small for it (this program runs at QT_SCALE_FACTOR=2 on the
// offscreen platform's 800 x 800 screen: 400 x 400 in the window's units). The window stays inside
// the screen's available area and shows its fixed layout inside scroll bars, through which every
// control can be reached.

#include "frm_main.h"
#include "test_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace mv61q {
namespace {

TEST(SmallScreen, TheWindowStaysOnTheScreenWithScrollBars) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    testing::TestWindow window;
    const QSize layout = window.clientArea()->size();
    ASSERT_EQ(layout, QSize(685, 693));
    ASSERT_TRUE(layout.width() > available.width() || layout.height() > available.height())
        << "this test needs a screen smaller than the window; run it with QT_SCALE_FACTOR=2";
    window.show();

    EXPECT_TRUE(available.contains(window.frameGeometry())) << "frame inside the available area";
    EXPECT_TRUE(available.contains(window.geometry()));
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "still fixed";
    EXPECT_EQ(window.clientArea()->size(), layout) << "the layout keeps its size";

    auto* area = window.findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());
    EXPECT_TRUE(area->horizontalScrollBar()->isVisible());

    // Every control can be scrolled into view.
    for (const char* name : {"Label5", "ComboPort", "cmdOpenPort", "Command59", "Array_type_CH8", "Command54",
                             "txtMonitor", "Command23", "usart_PS"}) {
        SCOPED_TRACE(name);
        QWidget* control = window.control(name);
        ASSERT_NE(control, nullptr);
        const QRect inLayout(control->mapTo(window.clientArea(), QPoint(0, 0)), control->size());
        area->ensureVisible(inLayout.center().x(), inLayout.center().y(), inLayout.width() / 2 + 1,
                            inLayout.height() / 2 + 1);
        const QRect shown(control->mapTo(area->viewport(), QPoint(0, 0)), control->size());
        if (control->width() <= area->viewport()->width() && control->height() <= area->viewport()->height()) {
            EXPECT_TRUE(area->viewport()->rect().contains(shown)) << "whole";
        } else {
            EXPECT_TRUE(area->viewport()->rect().intersects(shown));
        }
    }
    window.close();
}

} // namespace
} // namespace mv61q
