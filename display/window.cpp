/*
 * Measures the window's frame as outer size less client size on each axis, loads a picture with
 * stretching off, and sets the outer size to the picture element's size plus that frame, so the
 * client area just holds the picture.
 */
#include "display/window.h"

namespace vimbra {

BorderAllowance measure_border_allowance(const Host& host) {
    return {Short::round(double(host.outer_width()) - double(host.client_width())),
            Short::round(double(host.outer_height()) - double(host.client_height()))};
}

void load_at_natural_size(Host& host, const std::string& file_name) {
    host.set_picture_stretched(false);
    host.load_picture(file_name);
}

void fit_window_to_picture(Host& host, BorderAllowance border) {
    host.set_outer_size(Twips(border.horizontal.value()) + host.picture_width(),
                        Twips(border.vertical.value()) + host.picture_height());
}

}  // namespace vimbra
