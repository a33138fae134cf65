#pragma once
// A PNG file decoded into the player's pixels with libpng's own reader, a row
// at a time, so that a decode can be cancelled between rows and nothing
// libpng says reaches standard error.

#include <QImage>
#include <QSize>
#include <atomic>

namespace vimbra {

// The whole PNG of the open file `fd`, read from its start by position, as
// stored (the player turns no PNG): Format_RGB32, or
// Format_ARGB32_Premultiplied when it has transparency; 16-bit samples are
// rounded as Qt rounds them. Valid `fitted`, smaller than the picture: an
// opaque picture whose rows come in order is shrunk to exactly `fitted` as
// they come; any other comes whole, for the caller to scale. Fails with 481
// when libpng cannot decode every row (a file cut short included) and with 7
// when there is no memory for it. Throws DecodeCancelled once `cancel` (when
// given) turns true: checked every 16 rows and on every read of the file.
QImage decode_png(int fd, QSize fitted, const std::atomic<bool>* cancel = nullptr);

}  // namespace vimbra
