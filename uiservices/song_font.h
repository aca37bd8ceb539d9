#pragma once

// The windows' one typeface, "宋体" (SimSun, GB2312). Where it is not installed a CJK serif that is
// takes its place, so that every Chinese text shows with real glyphs.

#include "twips.h"

#include <QFont>
#include <QRect>

namespace mv61q {

// Families tried in order; the first installed one is used.
QStringList SongFamilies();

// "宋体" at the given point size.
QFont SongFont(double points, bool bold = false);

// A rectangle in twips as a rectangle in pixels.
QRect PixelRect(const TwipsRect& twips);

} // namespace mv61q
