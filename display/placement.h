#pragma once
// Where a freshly loaded picture goes: in a maximized or full-screen window
// it is scaled to the largest size that fits the client area, proportions
// kept, and centred; in any other state it sits at the client origin at its
// natural size and the window fits itself to it.

#include <cstdint>

#include "display/window.h"
#include "engine/host.h"
#include "engine/short_int.h"

namespace vimbra {

enum class FitSide { width, height };

// The side of the client area that limits the picture: the width only when
// the vertical ratio is strictly the smaller one. Fails with 11 "Division by
// zero" for a client area without width or height.
FitSide limiting_side(Twips client_width, Twips client_height, Twips picture_width, Twips picture_height);

// The picture element's new rectangle in twips. Sizes and offsets are
// 32-bit, so that a window of any screen's size places its picture.
struct PictureRect {
    std::int32_t left;
    std::int32_t top;
    std::int32_t width;
    std::int32_t height;
    friend bool operator==(const PictureRect&, const PictureRect&) = default;
};

// Rounds to the nearest integer, ties to the even one; fails with 6
// "Overflow" for NaN, infinities and results outside the 32-bit range.
std::int32_t round_to_int32(double value);

// The scaled and centred rectangle for the given limiting side. Fails with
// 11 for a picture side of zero it divides by, and with 6 for a result that
// is not a number or leaves the 32-bit range.
PictureRect scaled_rect(FitSide side, Twips client_width, Twips client_height, Twips picture_width,
                        Twips picture_height);

// Reads the window state and runs the maximized fit (maximized and full
// screen alike) or puts the picture element at the client origin and fits
// the window to it. A failure of the maximized fit may leave the picture
// stretched but not moved.
void place_picture(Host& host, BorderAllowance border);

}  // namespace vimbra
