#pragma once
// Where a freshly loaded picture goes: in a maximized window it is scaled to
// the largest size that fits the client area, proportions kept, and centred;
// in any other state the window fits itself to the picture.

#include "display/window.h"
#include "engine/host.h"
#include "engine/short_int.h"

namespace vimbra {

enum class FitSide { width, height };

// The side of the client area that limits the picture: the width only when
// the vertical ratio is strictly the smaller one. Fails with 11 "Division by
// zero" for a client area without width or height.
FitSide limiting_side(float client_width, float client_height, float picture_width, float picture_height);

// Image1's new rectangle in twips.
struct ImageRect {
    Short left;
    Short top;
    Short width;
    Short height;
    friend bool operator==(const ImageRect&, const ImageRect&) = default;
};

// The scaled and centred rectangle for the given limiting side. Fails with
// 11 for a picture side of zero it divides by, and with 6 for a result that
// is not a number or leaves the short-integer range.
ImageRect scaled_rect(FitSide side, float client_width, float client_height, float picture_width,
                      float picture_height);

// Reads the window state and runs the maximized fit or fits the window.
// A failure of the maximized fit may leave Image1 stretched but not moved.
void place_picture(Host& host, BorderAllowance border);

}  // namespace vimbra
