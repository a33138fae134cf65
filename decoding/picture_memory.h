#pragma once
// Memory for the pixels of large pictures.

#include <QImage>
#include <QSize>

namespace vimbra {

// A picture of `size` in `format` (32 bits a pixel), its pixels not yet
// set. A picture of megabytes gets memory of its own that the system may back
// with huge pages: filled by a decoder, it is then faulted in a few times per
// hundred megabytes instead of once per 4 KiB, which on some machines costs
// more than the decoding itself. A null image when there is no memory for it.
QImage new_picture(QSize size, QImage::Format format);

}  // namespace vimbra
