#pragma once
// Decodes the picture a show is about to load on a worker thread, one ahead,
// so that a picture's step only takes the result instead of waiting for the
// decoder, and a load no longer lengthens the picture before it.

#include <QImage>
#include <QRect>
#include <QSize>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "decoding/picture_loader.h"
#include "engine/failure.h"

namespace vimbra {

// A file as the show would open it, when it was looked at: a decode made
// before it changed (or was replaced) is not that file's picture any more.
struct FileStamp {
    long long device = 0, inode = 0, size = 0, modified_ns = 0, changed_ns = 0;
    bool operator==(const FileStamp&) const = default;
};
// Nothing when the file does not open for the show.
std::optional<FileStamp> file_stamp(const std::string& file_name);

// One course of decoding ahead along the script. Its worker thread is never
// waited for: destroying the course cancels the decode in hand, and the
// thread ends on its own a few rows later, holding what it needs meanwhile.
class PicturePrefetch {
public:
    // Yields the file names of the show's picture lines in order, or nothing
    // when there are no more or `stop` turns true; it is called on the worker
    // thread only.
    using NextPicture = std::function<std::optional<std::string>(const std::atomic<bool>& stop)>;
    // Told when a picture that take() handed over as a part is whole, by its
    // image's QImage::cacheKey(). Called on the worker thread, with the
    // prefetch's lock held: it must pass the news on, not call back. Never
    // called once the course is destroyed.
    using RestHandler = std::function<void(qint64 picture)>;
    // Decodes a picture as decode_picture() does, on the worker thread.
    using Decoder = std::function<LoadedPicture(const std::string& file_name, QSize shown_within, QRect first_part,
                                                const std::atomic<bool>* cancel)>;

    // The first picture is decoded to be shown within `shown_within`
    // (invalid: at natural size). With a valid `first_part`, a large JPEG
    // to be shown at natural size is decoded in two steps: first the part of
    // it within `first_part` (in the picture's natural-size coordinates:
    // where the screen will be), then, right after it is handed over, the
    // rest. `decoder` decodes each picture as decode_picture() does, which
    // it is when not given (tests slow it down). `before_rest`, when given, is called on the worker before each
    // rest is decoded (tests hold the rest back with it).
    explicit PicturePrefetch(NextPicture next_picture, QSize shown_within = QSize(), QRect first_part = QRect(),
                             std::function<void()> before_rest = nullptr, Decoder decoder = nullptr);
    // Cancels the worker's decode and lets the worker end on its own.
    ~PicturePrefetch();
    PicturePrefetch(const PicturePrefetch&) = delete;
    PicturePrefetch& operator=(const PicturePrefetch&) = delete;

    // The picture decoded ahead for `file_name`, when it is the one the worker
    // holds, its file still opens as the show would open it and has not
    // changed since (status change time included), it decoded without failure, and
    // it has the pixels to be shown within `shown_within` (invalid: at natural
    // size): decoded at natural size, or for a size at least as large. Otherwise nothing, and the caller loads the picture itself, so
    // that a failure is always met at the picture's own step. Waits until the
    // worker has an answer (see poll()). Either way the
    // worker moves on to the next picture, for `shown_within`.
    // Only a part of the picture may be decoded yet: it is handed over when it
    // holds all of `on_screen` that lies within the picture (natural-size
    // coordinates; invalid: nothing less than the whole will do), the rest is
    // decoded into the same image, and the rest handler hears when it is
    // whole; otherwise take() waits for the whole. A rest still being decoded
    // for an earlier take is abandoned. While the worker decodes another
    // file than `file_name`, that decode is cancelled rather than waited for.
    // `stamp` is set to the stamp of the file the picture was decoded from.
    std::optional<LoadedPicture> take(const std::string& file_name, QSize shown_within, QRect on_screen = QRect(),
                                      FileStamp* stamp = nullptr);

    // What poll() found for a picture.
    struct Polled {
        std::optional<LoadedPicture> picture;  // decoded ahead, usable as take() says
        std::optional<Failure> failure;        // its decode failed, on the file as it still is
        std::optional<FileStamp> stamp;        // of the file it was decoded from
        bool pending = false;                  // neither yet, but the worker may still deliver it
    };
    // take() without waiting: the picture, or the failure the step is to
    // meet, when the worker has it; `pending` while it may still come (the
    // ready handler then hears of it); otherwise nothing, and the caller has
    // it decoded anew. Another picture than `file_name` that the worker holds
    // is dropped, and one it decodes is cancelled, so that it moves on; while
    // a step waits for `file_name`, the worker passes any other by undecoded.
    Polled poll(const std::string& file_name, QSize shown_within, QRect on_screen = QRect());

    // Who hears that a picture handed over as a part is whole.
    void set_rest_handler(RestHandler handler);
    // Who hears that the worker may have what poll() was asked for: a
    // picture, a failure or its own end. Called on the worker thread with
    // the prefetch's lock held, as the rest handler is.
    void set_ready_handler(std::function<void()> handler);

    // A course of the one picture `file_name`, as the constructor takes
    // its arguments.
    static std::unique_ptr<PicturePrefetch> of_one(const std::string& file_name, QSize shown_within,
                                                   QRect first_part = QRect(), Decoder decoder = nullptr);

    // The size pictures decoded from now on will be shown within: the window
    // changed state or size since the last take.
    void expect_shown_within(QSize shown_within);

    // Lets the worker go on to the next picture once the one taken last has
    // been shown: only then has the window settled (a window manager may
    // maximize a new window as it maps it), so the next picture is decoded
    // for the window as it is, not as it was an instant before.
    void release();

    // The pixels the worker holds decoded for `file_name`, without taking
    // them; null when it holds no whole picture of that file. For a look at
    // what comes next: it is never decoded a second time for that.
    QImage peek(const std::string& file_name);

    // Whether the worker holds a finished item for `file_name`.
    bool holds(const std::string& file_name);

    // Waits until every worker of every course destroyed has ended, at most
    // `limit`; false when one is still running then. For the end of the
    // program, once the window is gone: a worker must not outlive the
    // libraries it decodes with.
    static bool wait_for_workers(std::chrono::milliseconds limit);

private:
    struct State;

    std::shared_ptr<State> m_state;  // shared with the worker, which may outlive the course
};

}  // namespace vimbra
