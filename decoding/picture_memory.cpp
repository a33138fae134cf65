/*
 * Allocates pixel memory: below 1 MiB an ordinary QImage, otherwise an anonymous mapping trimmed
 * to a 2 MiB boundary and marked for huge pages, which the image frees through unmap when its last
 * copy goes.
 */
#include "decoding/picture_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <memory>

namespace vimbra {
namespace {

constexpr std::size_t huge_page = std::size_t(2) << 20;

struct Mapping {
    void* start;
    std::size_t length;
};

// The QImage cleanup: frees the trimmed run and then the Mapping record itself.
void unmap(void* info) {
    auto* mapping = static_cast<Mapping*>(info);
    ::munmap(mapping->start, mapping->length);
    delete mapping;
}

}  // namespace

QImage new_picture(QSize size, QImage::Format format) {
    const qsizetype bytes_per_line = qsizetype(size.width()) * 4;
    const qsizetype bytes = bytes_per_line * size.height();
    // Below a huge page, the ordinary allocation is as good.
    if (size.isEmpty() || bytes < qsizetype(huge_page) / 2) return QImage(size, format);
    // Whole huge pages, on a huge page's boundary.
    const std::size_t length = (std::size_t(bytes) + huge_page - 1) & ~(huge_page - 1);
    // One huge page more than needed, so that a 2 MiB-aligned run of `length` bytes fits inside.
    // For example, 1000x1000 pixels take 4,000,000 bytes, rounded up to 4,194,304.
    void* mapped = ::mmap(nullptr, length + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return QImage();
    auto address = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (address + huge_page - 1) & ~std::uintptr_t(huge_page - 1);
    // The unaligned head and the tail past the run are unmapped, leaving exactly `length` bytes at
    // `aligned`.
    if (aligned > address) ::munmap(mapped, aligned - address);
    if (const std::uintptr_t end = address + length + huge_page; end > aligned + length) {
        ::munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    }
    auto mapping = std::make_unique<Mapping>(Mapping{reinterpret_cast<void*>(aligned), length});
    ::madvise(mapping->start, length, MADV_HUGEPAGE);  // a hint: without huge pages it is ordinary memory
    auto* pixels = static_cast<uchar*>(mapping->start);
    // From here the QImage owns the mapping through unmap.
    return QImage(pixels, size.width(), size.height(), bytes_per_line, format, unmap, mapping.release());
}

}  // namespace vimbra
