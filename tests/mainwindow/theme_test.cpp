// The window under the desktop's theme: every text stays legible against the background it is drawn
// on, under light and dark palettes alike, including the texts the window colours itself (the blue
// title), also when the theme changes while the window is open. With MV61Q_SCREENSHOT_DIR set, the
// window under each palette is saved there as a picture to look at.

#include "legible_colour.h"
#include "main_window_layout.h"
#include "qt_print.h"
#include "test_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolTip>

#include <gtest/gtest.h>

#include <memory>

namespace mv61q::testing {
namespace {

QPalette PaletteOf(QColor window, QColor text, QColor base) {
    QPalette palette;
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Button})
        palette.setColor(role, window);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text,
                                     QPalette::ToolTipText, QPalette::PlaceholderText})
        palette.setColor(role, text);
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::AlternateBase, QPalette::ToolTipBase})
        palette.setColor(role, base);
    return palette;
}

struct Theme {
    const char* name;
    QPalette palette;
};

const Theme Themes[] = {
    {"dark", PaletteOf(QColor(0x35, 0x35, 0x35), QColor(0xEE, 0xEE, 0xEE), QColor(0x23, 0x23, 0x23))},
    {"black", PaletteOf(Qt::black, Qt::white, Qt::black)},
    {"navy", PaletteOf(QColor(0x10, 0x18, 0x40), QColor(0xF0, 0xF0, 0xF0), QColor(0x08, 0x0C, 0x20))},
    {"light", PaletteOf(QColor(0xEF, 0xEF, 0xEF), Qt::black, Qt::white)},
};

// Each text of the window against the background it is drawn on: "name: contrast" for those below
// the legible contrast.
QStringList IllegibleTexts(const QWidget& window) {
    QStringList illegible;
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        if (widget->objectName().isEmpty() || widget->objectName().startsWith(QLatin1String("qt_")))
            continue;
        const QPalette& palette = widget->palette();
        QPalette::ColorRole text = QPalette::WindowText;
        QPalette::ColorRole background = QPalette::Window;
        if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget) ||
            qobject_cast<const QComboBox*>(widget)) {
            text = QPalette::Text;
            background = QPalette::Base;
        } else if (qobject_cast<const QAbstractButton*>(widget)) {
            text = QPalette::ButtonText;
            background = QPalette::Button;
        } else if (!qobject_cast<const QLabel*>(widget) && !qobject_cast<const QGroupBox*>(widget)) {
            continue;
        }
        // Labels and frames are drawn on the window's own background.
        const QColor behind = background == QPalette::Window ? window.palette().color(QPalette::Window)
                                                             : palette.color(background);
        const double contrast = ContrastRatio(palette.color(text), behind);
        if (contrast < LegibleContrast)
            illegible << QStringLiteral("%1: %2").arg(widget->objectName()).arg(contrast, 0, 'f', 2);
    }
    if (ContrastRatio(QToolTip::palette().color(QPalette::ToolTipText),
                      QToolTip::palette().color(QPalette::ToolTipBase)) < LegibleContrast)
        illegible << QStringLiteral("tooltips");
    return illegible;
}

void SaveScreenshot(QWidget& window, const QString& name) {
    const QString directory = qEnvironmentVariable("MV61Q_SCREENSHOT_DIR");
    if (!directory.isEmpty())
        window.grab().save(QDir(directory).filePath(name + QStringLiteral(".png")));
}

class ThemedWindow : public ::testing::Test {
protected:
    void SetUp() override { m_saved = QApplication::palette(); }
    void TearDown() override { QApplication::setPalette(m_saved); }
    std::unique_ptr<TestWindow> Show() {
        auto window = std::make_unique<TestWindow>();
        window->show();
        return window;
    }

private:
    QPalette m_saved;
};

TEST(LegibleColour, ContrastFollowsTheGuidelinesAndShadesOnlyWhatIsNeeded) {
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(ContrastRatio(Qt::blue, Qt::blue), 1.0, 0.01);
    EXPECT_NEAR(ContrastRatio(Qt::blue, Qt::white), 8.59, 0.01);
    EXPECT_EQ(LegibleOn(Qt::blue, Qt::white), QColor(Qt::blue)) << "legible as it is: kept";
    for (const QColor background : {QColor(Qt::black), QColor(0x35, 0x35, 0x35), QColor(0x77, 0x77, 0x77)}) {
        const QColor shaded = LegibleOn(Qt::blue, background);
        EXPECT_GE(ContrastRatio(shaded, background), LegibleContrast) << background.name().toStdString();
        EXPECT_GE(shaded.blue(), shaded.red()) << "still blue: " << shaded.name().toStdString();
    }
}

// The window made under each theme, and a window made under the light theme that then changes.
TEST_F(ThemedWindow, EveryTextStaysLegibleUnderEachTheme) {
    for (const Theme& theme : Themes) {
        SCOPED_TRACE(theme.name);
        QApplication::setPalette(theme.palette);
        auto window = Show();
        EXPECT_EQ(IllegibleTexts(*window), QStringList());
        SaveScreenshot(*window, QStringLiteral("theme-%1").arg(QLatin1String(theme.name)));
    }
    QApplication::setPalette(Themes[3].palette);
    auto window = Show();
    for (const Theme& theme : Themes) {
        SCOPED_TRACE(QStringLiteral("changed to %1").arg(QLatin1String(theme.name)).toStdString());
        QApplication::setPalette(theme.palette);
        EXPECT_EQ(IllegibleTexts(*window), QStringList());
    }
}

// Where the theme leaves it legible, the title keeps the layout's pure blue.
TEST_F(ThemedWindow, TheTitleKeepsItsBlueOnALightBackground) {
    QApplication::setPalette(Themes[3].palette);
    auto window = Show();
    EXPECT_EQ(window->control<QLabel>("Label5")->palette().color(QPalette::WindowText), QColor(0x0000FF));
}

} // namespace
} // namespace mv61q::testing
