/*
 * Computes where a loaded picture goes. limiting_side picks the client side that bounds the scale,
 * scaled_rect sizes and centres the picture with rounding to 32-bit twips, and place_picture
 * chooses by window state between that fit and the natural size with the window fitted around it.
 */
#include "display/placement.h"

#include <cmath>

#include "engine/failure.h"

namespace vimbra {
namespace {

double divide(double dividend, double divisor) {
    if (divisor == 0.0) throw Failure(FailureNumber::division_by_zero);
    return dividend / divisor;
}

}  // namespace

std::int32_t round_to_int32(double value) {
    if (!std::isfinite(value)) throw Failure(FailureNumber::overflow);
    // By hand rather than with nearbyint, so that no rounding mode some
    // library left behind can change a placement.
    double floor = std::floor(value);
    double fraction = value - floor;
    double rounded = floor;
    // Ties go to the even neighbour: 2.5 has floor 2, which is even, so it stays 2; 3.5 has floor
    // 3, which is odd, so it becomes 4.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(floor, 2.0) != 0.0)) rounded = floor + 1.0;
    if (rounded < -2147483648.0 || rounded > 2147483647.0) throw Failure(FailureNumber::overflow);
    return static_cast<std::int32_t>(rounded);
}

FitSide limiting_side(Twips client_width, Twips client_height, Twips picture_width, Twips picture_height) {
    auto horizontal_ratio = float(divide(picture_width, client_width));
    auto vertical_ratio = float(divide(picture_height, client_height));
    // Example: a 1000x500 client and a 400x400 picture give ratios 0.4 and 0.8; the vertical ratio
    // is not smaller, so the height limits. Equal ratios also pick the height, and the comparison
    // is made in float.
    return vertical_ratio < horizontal_ratio ? FitSide::width : FitSide::height;
}

PictureRect scaled_rect(FitSide side, Twips client_width, Twips client_height, Twips picture_width,
                        Twips picture_height) {
    std::int32_t width, height;
    if (side == FitSide::width) {
        height = round_to_int32(divide(double(client_width) * picture_height, picture_width));
        width = round_to_int32(client_width);
    } else {
        width = round_to_int32(divide(double(client_height) * picture_width, picture_height));
        height = round_to_int32(client_height);
    }
    // A 600-wide picture in a 1000-wide client gets left 200; a half-twip offset rounds by the
    // same ties-to-even rule.
    std::int32_t left = round_to_int32((double(client_width) - width) / 2.0);
    std::int32_t top = round_to_int32((double(client_height) - height) / 2.0);
    return {left, top, width, height};
}

void place_picture(Host& host, BorderAllowance border) {
    if (host.window_state() != WindowState::maximized) {
        // A maximized placement before may have moved the picture; the
        // window fitted to it must show it whole.
        host.set_picture_geometry(0, 0, host.picture_width(), host.picture_height());
        fit_window_to_picture(host, border);
        return;
    }
    Twips cw = host.client_width(), ch = host.client_height();
    Twips pw = host.picture_width(), ph = host.picture_height();
    FitSide side = limiting_side(cw, ch, pw, ph);
    host.set_picture_stretched(true);
    PictureRect rect = scaled_rect(side, cw, ch, pw, ph);
    host.set_picture_geometry(Twips(rect.left), Twips(rect.top), Twips(rect.width), Twips(rect.height));
}

}  // namespace vimbra
