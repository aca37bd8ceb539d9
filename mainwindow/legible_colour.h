#pragma once

// Texts the window colours itself (the blue title) must stay legible on whatever background the
// desktop's theme gives the window: a dark theme turns pure blue on dark grey into a smudge.

#include <QColor>

namespace mv61q {

// The contrast ratio of two colours as the web's accessibility guidelines define it: 1 (none) to 21.
double ContrastRatio(const QColor& a, const QColor& b);

// The least contrast for normal text that those guidelines ask for.
inline constexpr double LegibleContrast = 4.5;

// `wanted` where it stands out from `background` by LegibleContrast; else the same hue made lighter
// (on a dark background) or darker (on a light one), just far enough.
QColor LegibleOn(const QColor& wanted, const QColor& background);

} // namespace mv61q
