#include "display/window.h"

namespace vimbra {

BorderAllowance measure_border_allowance(const Host& host) {
    return {Short::round(double(host.outer_width()) - double(host.client_width())),
            Short::round(double(host.outer_height()) - double(host.client_height()))};
}

void load_picture(Host& host, const std::string& file_name) {
    host.set_image_stretch(false);
    host.load_image_picture(file_name);
}

void fit_window_to_picture(Host& host, BorderAllowance border) {
    host.set_outer_size(float(border.horizontal.value()) + host.image_width(),
                        float(border.vertical.value()) + host.image_height());
}

}  // namespace vimbra
