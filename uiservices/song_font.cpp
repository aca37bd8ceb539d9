/*
 * Builds the windows' font from an ordered list of families and converts twips rectangles to
 * pixels.
 */
#include "song_font.h"

#include <QStringList>

namespace mv61q {

QStringList SongFamilies() {
    return {QStringLiteral("宋体"),
            QStringLiteral("SimSun"),
            QStringLiteral("NSimSun"),
            QStringLiteral("AR PL UMing CN"),
            QStringLiteral("AR PL UMing TW"),
            QStringLiteral("Noto Serif CJK SC"),
            QStringLiteral("Source Han Serif SC")};
}

QFont SongFont(double points, bool bold) {
    QFont font;
    font.setFamilies(SongFamilies());
    font.setStyleHint(QFont::Serif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// Each value is rounded by itself: multiples of 15 are exact, but left 22 and width 22 give 1 and
// 1, while their sum 44 would give 3.
QRect PixelRect(const TwipsRect& twips) {
    return {TwipsToPixels(twips.left), TwipsToPixels(twips.top), TwipsToPixels(twips.width),
            TwipsToPixels(twips.height)};
}

} // namespace mv61q
