#include "host/picture_prefetch.h"

#include <sys/stat.h>
#include <unistd.h>

#include "engine/failure.h"
#include "engine/open_file.h"

namespace vimbra {

PicturePrefetch::PicturePrefetch(NextPicture next_picture, QSize shown_within)
    : m_next_picture(std::move(next_picture)), m_shown_within(shown_within), m_worker([this] { run(); }) {}

PicturePrefetch::~PicturePrefetch() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_stop = true;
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
        Item item{*name, {}, shown, std::nullopt};
        if (auto stamp = stamp_of(*name)) {
            item.stamp = *stamp;
            try {
                item.picture = decode_picture(*name, shown);
            } catch (...) {
                item.picture.reset();  // loaded again, and failing again, at its step
            }
        }
        std::unique_lock lock(m_mutex);
        m_ready = std::move(item);
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_ready || m_stopping; });
        if (m_stopping) break;
    }
    std::lock_guard lock(m_mutex);
    m_working = false;
    m_changed.notify_all();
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

std::optional<LoadedPicture> PicturePrefetch::take(const std::string& file_name, QSize shown_within) {
    std::unique_lock lock(m_mutex);
    // The next picture is due whether or not the last one was painted (a
    // picture placed outside the window never is).
    m_released = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_ready || !m_working; });
    if (!m_ready) return std::nullopt;
    Item item = std::move(*m_ready);
    m_ready.reset();
    m_released = false;
    m_shown_within = shown_within;
    lock.unlock();
    m_changed.notify_all();

    // A picture fitted within a larger size has more pixels than needed.
    bool enough_pixels = !item.shown_within.isValid() ||
                         (shown_within.isValid() && item.shown_within.width() >= shown_within.width() &&
                          item.shown_within.height() >= shown_within.height());
    if (item.file_name != file_name || !item.picture || !enough_pixels || stamp_of(file_name) != item.stamp) {
        return std::nullopt;
    }
    return std::move(item.picture);
}

}  // namespace vimbra
