#include "display/placement.h"

#include "engine/failure.h"

namespace vimbra {
namespace {

double divide(double dividend, double divisor) {
    if (divisor == 0.0) throw Failure(FailureNumber::division_by_zero);
    return dividend / divisor;
}

}  // namespace

FitSide limiting_side(Twips client_width, Twips client_height, Twips picture_width, Twips picture_height) {
    auto horizontal_ratio = float(divide(picture_width, client_width));
    auto vertical_ratio = float(divide(picture_height, client_height));
    return vertical_ratio < horizontal_ratio ? FitSide::width : FitSide::height;
}

PictureRect scaled_rect(FitSide side, Twips client_width, Twips client_height, Twips picture_width,
                        Twips picture_height) {
    Short width, height;
    if (side == FitSide::width) {
        height = Short::round(divide(double(client_width) * picture_height, picture_width));
        width = Short::round(client_width);
    } else {
        width = Short::round(divide(double(client_height) * picture_width, picture_height));
        height = Short::round(client_height);
    }
    Short left = Short::round((double(client_width) - width.value()) / 2.0);
    Short top = Short::round((double(client_height) - height.value()) / 2.0);
    return {left, top, width, height};
}

void place_picture(Host& host, BorderAllowance border) {
    if (host.window_state() != WindowState::maximized) {
        fit_window_to_picture(host, border);
        return;
    }
    Twips cw = host.client_width(), ch = host.client_height();
    Twips pw = host.picture_width(), ph = host.picture_height();
    FitSide side = limiting_side(cw, ch, pw, ph);
    host.set_picture_stretched(true);
    PictureRect rect = scaled_rect(side, cw, ch, pw, ph);
    host.set_picture_geometry(rect.left.value(), rect.top.value(), rect.width.value(), rect.height.value());
}

}  // namespace vimbra
