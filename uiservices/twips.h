#pragma once

// Window geometry is kept in twips, 1440 per inch; at 96 dots per inch 15 twips make one pixel.

namespace mv61q {

inline constexpr int TwipsPerPixel = 15;

// Nearest whole pixel; exact for every position of the windows, which are all multiples of 15.
constexpr int TwipsToPixels(int twips) {
    return twips >= 0 ? (twips + TwipsPerPixel / 2) / TwipsPerPixel
                      : -((-twips + TwipsPerPixel / 2) / TwipsPerPixel);
}

// A control's place relative to its container: the top-left corner, then the size.
struct TwipsRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

} // namespace mv61q
