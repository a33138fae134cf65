#pragma once
// The display operations that do not depend on the window state: the border
// allowance, loading a picture into the picture element, and fitting the
// window to it.

#include <string>

#include "engine/host.h"
#include "engine/short_int.h"

namespace vimbra {

// Outer size less client size, in twips, along each axis.
struct BorderAllowance {
    Short horizontal;
    Short vertical;
};

// Fails with Overflow when a difference leaves the short-integer range.
BorderAllowance measure_border_allowance(const Host& host);

// Switches stretching off first, so that the picture element takes the
// picture's natural size; a failed load leaves it unstretched with the old
// picture.
void load_at_natural_size(Host& host, const std::string& file_name);

// Sizes the window so that its client area holds the picture element at its
// current size; stretching and the element's position are left as they are.
void fit_window_to_picture(Host& host, BorderAllowance border);

}  // namespace vimbra
