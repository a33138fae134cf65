#include "decoding/picture_prefetch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/failure.h"
#include "engine/open_file.h"
#include "decoding/jpeg_picture.h"

namespace vimbra {
namespace {

// The workers still running, of courses alive or destroyed.
std::mutex workers_mutex;
std::condition_variable workers_changed;
int workers_running = 0;

}  // namespace

std::optional<FileStamp> file_stamp(const std::string& file_name) {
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

// Everything the course and its worker share; the worker holds it until it
// ends, so a course may go while its worker still finishes a row block.
struct PicturePrefetch::State {
    struct Item {
        std::string file_name;
        std::optional<FileStamp> stamp;  // nothing when it did not open
        QSize shown_within;
        std::optional<LoadedPicture> picture;  // nothing when it failed
        std::optional<Failure> failure;        // why, unless it was cancelled
        std::uint64_t serial = 0;
    };

    NextPicture next_picture;
    QRect first_part;
    std::function<void()> before_rest;
    Decoder decoder;
    std::optional<std::string> wanted;  // a step waits for this picture: any other is passed by
    RestHandler rest_handler;
    std::function<void()> ready_handler;
    std::uint64_t last_serial = 0;
    std::uint64_t rest_serial = 0;  // the item whose rest is being decoded; 0: none
    std::uint64_t taken_part = 0;   // the last item taken as a part
    qint64 taken_part_key = 0;      // its image's cache key
    std::atomic<bool> rest_cancel{false};
    std::atomic<bool> decode_cancel{false};  // the decode in hand is wanted no more
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Item> ready;            // decoded, waiting to be taken
    std::optional<std::string> decoding;  // the file being decoded now
    QSize shown_within;                   // for the next decode
    bool working = true;                  // the worker may still deliver an item
    bool released = true;                 // the worker may start on the next picture
    bool stopping = false;
    std::atomic<bool> stop{false};  // `stopping`, for the lookahead outside the lock

    void run();
    void decode_rest(std::uint64_t serial, const TwoStepDecode& steps);
    // Under the lock: poll()'s answer. While the picture is still to come,
    // it is `wanted` when `waited_for`.
    Polled poll(const std::string& file_name, QSize shown_within, QRect on_screen, bool waited_for);
    // Whether the ready item will do for a step showing `file_name`: a part
    // only when it holds all that will be on screen.
    bool enough_decoded(const std::string& file_name, QSize shown_within, QRect on_screen) const;
    void tell_ready() {
        changed.notify_all();
        if (ready_handler) ready_handler();
    }
};

PicturePrefetch::PicturePrefetch(NextPicture next_picture, QSize shown_within, QRect first_part,
                                 std::function<void()> before_rest, Decoder decoder)
    : m_state(std::make_shared<State>()) {
    m_state->decoder = decoder ? std::move(decoder) : Decoder(decode_picture);
    m_state->next_picture = std::move(next_picture);
    m_state->first_part = first_part;
    m_state->before_rest = std::move(before_rest);
    m_state->shown_within = shown_within;
    {
        std::lock_guard lock(workers_mutex);
        ++workers_running;
    }
    auto ended = [] {
        std::lock_guard lock(workers_mutex);
        --workers_running;
        workers_changed.notify_all();
    };
    try {
        std::thread([state = m_state, ended]() mutable {
            state->run();
            state.reset();  // the decoders and the script reader go on this thread
            ended();
        }).detach();
    } catch (...) {
        ended();  // no thread to wait for at the end
        throw;
    }
}

std::unique_ptr<PicturePrefetch> PicturePrefetch::of_one(const std::string& file_name, QSize shown_within,
                                                         QRect first_part, Decoder decoder) {
    return std::make_unique<PicturePrefetch>(
        [file_name, given = false](const std::atomic<bool>&) mutable -> std::optional<std::string> {
            if (given) return std::nullopt;
            given = true;
            return file_name;
        },
        shown_within, first_part, nullptr, std::move(decoder));
}

PicturePrefetch::~PicturePrefetch() {
    std::lock_guard lock(m_state->mutex);
    m_state->stopping = true;
    m_state->stop = true;
    m_state->rest_cancel = true;
    m_state->decode_cancel = true;
    // Whoever heard of rests may be gone once the course is.
    m_state->rest_handler = nullptr;
    m_state->ready_handler = nullptr;
    m_state->changed.notify_all();
}

bool PicturePrefetch::wait_for_workers(std::chrono::milliseconds limit) {
    std::unique_lock lock(workers_mutex);
    return workers_changed.wait_for(lock, limit, [] { return workers_running == 0; });
}

void PicturePrefetch::State::run() {
    try {
        for (;;) {
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [this] { return released || stopping; });
                if (stopping) break;
            }
            std::optional<std::string> name;
            try {
                name = next_picture(stop);
            } catch (...) {
                name.reset();  // the show meets whatever this was at its own step
            }
            QSize shown;
            {
                std::lock_guard lock(mutex);
                if (!name || stopping) break;
                // A picture the show has passed already is never decoded.
                if (wanted && *wanted != *name) continue;
                shown = shown_within;
                decoding = name;
                decode_cancel = false;
            }
            Item item{*name, file_stamp(*name), shown, std::nullopt, std::nullopt, ++last_serial};
            std::shared_ptr<const TwoStepDecode> rest;
            try {
                item.picture = decoder(*name, shown, first_part, &decode_cancel);
                // A reader may make what it could of a file that failed it.
                if (decode_cancel) throw DecodeCancelled();
                rest = item.picture->rest;
            } catch (...) {
                // Handed to the step, which meets it at its own turn, when the
                // file is still as it was.
                item.picture.reset();
                if (!decode_cancel) item.failure = current_failure();
            }
            std::unique_lock lock(mutex);
            decoding.reset();
            if (stopping) break;
            // Cancelled for the picture a step waits for: on to that one.
            if (decode_cancel && wanted && *wanted != item.file_name) continue;
            ready = std::move(item);
            tell_ready();
            if (rest) {
                // At once: the step may not have come for the part yet, and when
                // it has, the part is on screen and the rest is wanted next.
                rest_serial = last_serial;
                rest_cancel = stopping;
                lock.unlock();
                decode_rest(last_serial, *rest);
                rest.reset();
                lock.lock();
            }
            changed.wait(lock, [this] { return !ready || stopping; });
            if (stopping) break;
        }
    } catch (...) {
        // Out of memory, say: the course ends, and each step loads its
        // picture itself, meeting any failure at its own turn.
    }
    std::lock_guard lock(mutex);
    decoding.reset();
    working = false;
    tell_ready();
}

void PicturePrefetch::State::decode_rest(std::uint64_t serial, const TwoStepDecode& steps) {
    bool whole = false;
    try {
        if (before_rest) before_rest();
        whole = steps.decode_rest(rest_cancel);
    } catch (...) {
        whole = false;
    }
    std::lock_guard lock(mutex);
    rest_serial = 0;
    if (ready && ready->serial == serial) {
        // Not taken yet: the step gets the whole picture, or meets the
        // failure at its own step.
        if (whole) {
            ready->picture->part = QRect();
            ready->picture->rest.reset();
        } else {
            ready->picture.reset();
        }
        tell_ready();
    } else if (whole && taken_part == serial && rest_handler) {
        rest_handler(taken_part_key);
    }
}

void PicturePrefetch::set_rest_handler(RestHandler handler) {
    std::lock_guard lock(m_state->mutex);
    m_state->rest_handler = std::move(handler);
}

void PicturePrefetch::set_ready_handler(std::function<void()> handler) {
    std::lock_guard lock(m_state->mutex);
    m_state->ready_handler = std::move(handler);
    // What came before there was anyone to tell is told now.
    if (m_state->ready || !m_state->working) m_state->tell_ready();
}

void PicturePrefetch::release() {
    std::lock_guard lock(m_state->mutex);
    m_state->released = true;
    m_state->changed.notify_all();
}

void PicturePrefetch::expect_shown_within(QSize shown_within) {
    std::lock_guard lock(m_state->mutex);
    m_state->shown_within = shown_within;
}

QImage PicturePrefetch::peek(const std::string& file_name) {
    std::lock_guard lock(m_state->mutex);
    const auto& ready = m_state->ready;
    // A part is still being written into by the worker.
    if (!ready || ready->file_name != file_name || !ready->picture || ready->picture->part.isValid()) return {};
    return ready->picture->image;
}

bool PicturePrefetch::holds(const std::string& file_name) {
    std::lock_guard lock(m_state->mutex);
    return m_state->ready && m_state->ready->file_name == file_name;
}

bool PicturePrefetch::State::enough_decoded(const std::string& file_name, QSize shown_within,
                                            QRect on_screen) const {
    if (!ready->picture || !ready->picture->part.isValid() || ready->file_name != file_name) return true;
    QRect needed = on_screen & QRect(QPoint(0, 0), ready->picture->natural);
    return !shown_within.isValid() && on_screen.isValid() && ready->picture->part.contains(needed);
}

PicturePrefetch::Polled PicturePrefetch::State::poll(const std::string& file_name, QSize shown_within,
                                                     QRect on_screen, bool waited_for) {
    // The picture a rest is still being decoded for is about to be replaced.
    if (rest_serial != 0 && !(ready && ready->serial == rest_serial)) rest_cancel = true;
    // Another picture than this one is of no use to this step.
    if (decoding && *decoding != file_name) decode_cancel = true;
    // The next picture is due whether or not the last one was painted (a
    // picture placed outside the window never is).
    released = true;
    changed.notify_all();
    Polled still_to_come;
    still_to_come.pending = working;
    if (!ready || !enough_decoded(file_name, shown_within, on_screen)) {
        if (working && waited_for) wanted = file_name;
        return still_to_come;
    }
    Item item = std::move(*ready);
    ready.reset();
    this->shown_within = shown_within;
    changed.notify_all();
    if (item.file_name != file_name) {
        if (item.serial == rest_serial) rest_cancel = true;
        if (working && waited_for) wanted = file_name;
        return still_to_come;  // the worker goes on to the next picture
    }
    released = false;
    wanted.reset();
    // A picture fitted within a larger size has more pixels than needed.
    bool enough_pixels = !item.shown_within.isValid() ||
                         (shown_within.isValid() && item.shown_within.width() >= shown_within.width() &&
                          item.shown_within.height() >= shown_within.height());
    bool unchanged = file_stamp(file_name) == item.stamp;
    bool usable = item.picture && enough_pixels && unchanged;
    if (usable && item.serial == rest_serial) {
        taken_part = item.serial;
        taken_part_key = item.picture->image.cacheKey();
    } else if (item.serial == rest_serial) {
        rest_cancel = true;  // no one will show it
    }
    Polled polled;
    polled.stamp = item.stamp;
    if (usable) {
        polled.picture = std::move(item.picture);
    } else if (unchanged && item.failure) {
        polled.failure = item.failure;
    }
    return polled;
}

PicturePrefetch::Polled PicturePrefetch::poll(const std::string& file_name, QSize shown_within, QRect on_screen) {
    std::lock_guard lock(m_state->mutex);
    return m_state->poll(file_name, shown_within, on_screen, true);
}

std::optional<LoadedPicture> PicturePrefetch::take(const std::string& file_name, QSize shown_within,
                                                   QRect on_screen, FileStamp* stamp) {
    State& s = *m_state;
    std::unique_lock lock(s.mutex);
    // A part will do for the step when it holds all that will be on screen;
    // anything else is taken as it is (and refused when it is not the
    // picture asked for).
    if (s.rest_serial != 0 && !(s.ready && s.ready->serial == s.rest_serial)) s.rest_cancel = true;
    if (s.decoding && *s.decoding != file_name) s.decode_cancel = true;
    s.released = true;
    s.changed.notify_all();
    s.changed.wait(lock, [&] { return (s.ready && s.enough_decoded(file_name, shown_within, on_screen)) || !s.working; });
    Polled polled = s.poll(file_name, shown_within, on_screen, false);
    if (!polled.picture) return std::nullopt;
    if (stamp != nullptr && polled.stamp) *stamp = *polled.stamp;
    return std::move(polled.picture);
}

}  // namespace vimbra
