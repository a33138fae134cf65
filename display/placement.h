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
FitSide limiting_side(Twips client_width, Twips client_height, Twips picture_width, Twips picture_height);

// The picture element's new rectangle in twips.
struct PictureRect {
    Short left;
    Short top;
    Short width;
    Short height;
    friend bool operator==(const PictureRect&, const PictureRect&) = default;
};

// The scaled and centred rectangle for the given limiting side. Fails with
// 11 for a picture side of zero it divides by, and with 6 for a result that
// is not a number or leaves the short-integer range.
PictureRect scaled_rect(FitSide side, Twips client_width, Twips client_height, Twips picture_width,
                        Twips picture_height);

// Reads the window state and runs the maximized fit or fits the window.
// A failure of the maximized fit may leave the picture stretched but not moved.
void place_picture(Host& host, BorderAllowance border);

}  // namespace vimbra
