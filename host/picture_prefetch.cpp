#include "host/picture_prefetch.h"

#include <sys/stat.h>
#include <unistd.h>

#include "engine/failure.h"
#include "engine/open_file.h"

namespace vimbra {

PicturePrefetch::PicturePrefetch(NextPicture next_picture, QSize shown_within, QRect first_part)
    : m_next_picture(std::move(next_picture)),
      m_first_part(first_part),
      m_shown_within(shown_within),
      m_worker([this] { run(); }) {}

PicturePrefetch::~PicturePrefetch() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_stop = true;
        m_rest_cancel = true;
    }
    m_changed.notify_all();
    m_worker.join();
}

std::optional<PicturePrefetch::FileStamp> PicturePrefetch::stamp_of(const std::string& file_name) {
    // Opened as the show opens it, so that a file that it could no longer
    // open (gone, made unreadable, replaced by a folder) is never shown from
    // a decode made before.
    int fd = -1;
    try {
        fd = open_for_reading(file_name);
    } catch (const Failure&) {
        return std::nullopt;
    }
    struct stat info {};
    bool known = ::fstat(fd, &info) == 0;
    ::close(fd);
    if (!known) return std::nullopt;
    auto ns = [](const timespec& time) { return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec; };
    // The status change time moves with every write and every change of
    // access rights, and unlike the modification time no program can set it
    // back: a file rewritten in place keeping its size and time still shows.
    return FileStamp{static_cast<long long>(info.st_dev), static_cast<long long>(info.st_ino),
                     static_cast<long long>(info.st_size), ns(info.st_mtim), ns(info.st_ctim)};
}

void PicturePrefetch::run() {
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_released || m_stopping; });
            if (m_stopping) break;
        }
        std::optional<std::string> name;
        try {
            name = m_next_picture(m_stop);
        } catch (...) {
            name.reset();  // the show meets whatever this was at its own step
        }
        QSize shown;
        {
            std::lock_guard lock(m_mutex);
            if (!name || m_stopping) break;
            shown = m_shown_within;
        }
        Item item{*name, {}, shown, std::nullopt, ++m_last_serial};
        std::shared_ptr<const TwoStepDecode> rest;
        if (auto stamp = stamp_of(*name)) {
            item.stamp = *stamp;
            try {
                item.picture = decode_picture(*name, shown, m_first_part);
                rest = item.picture->rest;
            } catch (...) {
                item.picture.reset();  // loaded again, and failing again, at its step
            }
        }
        std::unique_lock lock(m_mutex);
        m_ready = std::move(item);
        m_changed.notify_all();
        if (rest) {
            // At once: the step may not have come for the part yet, and when
            // it has, the part is on screen and the rest is wanted next.
            m_rest_serial = m_last_serial;
            m_rest_cancel = m_stopping;
            lock.unlock();
            decode_rest(m_last_serial, *rest);
            rest.reset();
            lock.lock();
        }
        m_changed.wait(lock, [this] { return !m_ready || m_stopping; });
        if (m_stopping) break;
    }
    std::lock_guard lock(m_mutex);
    m_working = false;
    m_changed.notify_all();
}

void PicturePrefetch::decode_rest(std::uint64_t serial, const TwoStepDecode& steps) {
    bool whole = false;
    try {
        whole = steps.decode_rest(m_rest_cancel);
    } catch (...) {
        whole = false;
    }
    std::lock_guard lock(m_mutex);
    m_rest_serial = 0;
    if (m_ready && m_ready->serial == serial) {
        // Not taken yet: the step gets the whole picture, or meets the
        // failure at its own step.
        if (whole) {
            m_ready->picture->part = QRect();
            m_ready->picture->rest.reset();
        } else {
            m_ready->picture.reset();
        }
        m_changed.notify_all();
    } else if (whole && m_taken_part == serial && m_rest_handler) {
        m_rest_handler(m_taken_part_key);
    }
}

void PicturePrefetch::set_rest_handler(RestHandler handler) {
    std::lock_guard lock(m_mutex);
    m_rest_handler = std::move(handler);
}

void PicturePrefetch::release() {
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
    }
    m_changed.notify_all();
}

void PicturePrefetch::expect_shown_within(QSize shown_within) {
    std::lock_guard lock(m_mutex);
    m_shown_within = shown_within;
}

bool PicturePrefetch::holds(const std::string& file_name) {
    std::lock_guard lock(m_mutex);
    return m_ready && m_ready->file_name == file_name;
}

std::optional<LoadedPicture> PicturePrefetch::take(const std::string& file_name, QSize shown_within,
                                                   QRect on_screen) {
    std::unique_lock lock(m_mutex);
    // The picture a rest is still being decoded for is about to be replaced.
    if (m_rest_serial != 0 && !(m_ready && m_ready->serial == m_rest_serial)) m_rest_cancel = true;
    // The next picture is due whether or not the last one was painted (a
    // picture placed outside the window never is).
    m_released = true;
    m_changed.notify_all();
    // A part will do for the step when it holds all that will be on screen;
    // anything else is taken as it is (and refused below when it is not the
    // picture asked for).
    auto enough_decoded = [&](const Item& item) {
        if (!item.picture || !item.picture->part.isValid() || item.file_name != file_name) return true;
        QRect needed = on_screen & QRect(QPoint(0, 0), item.picture->natural);
        return !shown_within.isValid() && on_screen.isValid() && item.picture->part.contains(needed);
    };
    m_changed.wait(lock, [&] { return (m_ready && enough_decoded(*m_ready)) || !m_working; });
    if (!m_ready) return std::nullopt;
    Item item = std::move(*m_ready);
    m_ready.reset();
    m_released = false;
    m_shown_within = shown_within;

    // A picture fitted within a larger size has more pixels than needed.
    bool enough_pixels = !item.shown_within.isValid() ||
                         (shown_within.isValid() && item.shown_within.width() >= shown_within.width() &&
                          item.shown_within.height() >= shown_within.height());
    bool usable = item.file_name == file_name && item.picture && enough_pixels && stamp_of(file_name) == item.stamp;
    if (usable && item.serial == m_rest_serial) {
        m_taken_part = item.serial;
        m_taken_part_key = item.picture->image.cacheKey();
    } else if (item.serial == m_rest_serial) {
        m_rest_cancel = true;  // no one will show it
    }
    lock.unlock();
    m_changed.notify_all();
    if (!usable) return std::nullopt;
    return std::move(item.picture);
}

}  // namespace vimbra
