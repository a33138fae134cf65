#include "host/picture_loader.h"

#include <unistd.h>

#include <QFile>
#include <QImageReader>

#include "host/failure.h"
#include "host/open_file.h"
#include "host/picture_header.h"

namespace vimbra {

QImage load_picture_file(const std::string& file_name) {
    // Opened by descriptor so the name reaches the file system byte for byte,
    // whatever Qt's idea of the file name encoding.
    int fd = open_for_reading(file_name);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw Failure(FailureNumber::path_file_access);
    }
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(int(max_decoded_bytes >> 20));

    // The header's claim is checked before the decoder sees it: a few bytes
    // must not make it allocate gigabytes.
    QByteArray head = file.peek(256 * 1024);
    if (auto header = read_picture_header({head.constData(), std::size_t(head.size())})) {
        if (qint64(header->width) * header->height * 4 > max_decoded_bytes) {
            throw Failure(FailureNumber::out_of_memory);
        }
    }
    QImage picture = reader.read();
    if (picture.isNull()) throw Failure(FailureNumber::invalid_picture);
    // Painting is fastest from the screen's own formats.
    picture.convertTo(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    return picture;
}

}  // namespace vimbra
