#pragma once
// Decodes the picture a show is about to load on a worker thread, one ahead,
// so that a picture's step only takes the result instead of waiting for the
// decoder, and a load no longer lengthens the picture before it.

#include <QRect>
#include <QSize>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "host/picture_loader.h"

namespace vimbra {

class PicturePrefetch {
public:
    // Yields the file names of the show's picture lines in order, or nothing
    // when there are no more or `stop` turns true; it is called on the worker
    // thread only.
    using NextPicture = std::function<std::optional<std::string>(const std::atomic<bool>& stop)>;
    // Told when a picture that take() handed over as a part is whole, by its
    // image's QImage::cacheKey(). Called on the worker thread, with the
    // prefetch's lock held: it must pass the news on, not call back.
    using RestHandler = std::function<void(qint64 picture)>;

    // The first picture is decoded to be shown within `shown_within`
    // (invalid: at natural size). With a valid `first_part`, a large JPEG
    // to be shown at natural size is decoded in two steps: first the part of
    // it within `first_part` (in the picture's natural-size coordinates:
    // where the screen will be), then, right after it is handed over, the
    // rest.
    explicit PicturePrefetch(NextPicture next_picture, QSize shown_within = QSize(), QRect first_part = QRect());
    ~PicturePrefetch();
    PicturePrefetch(const PicturePrefetch&) = delete;
    PicturePrefetch& operator=(const PicturePrefetch&) = delete;

    // The picture decoded ahead for `file_name`, when it is the one the worker
    // holds, its file still opens as the show would open it and has not
    // changed since (status change time included), it decoded without failure, and
    // it has the pixels to be shown within `shown_within` (invalid: at natural
    // size): decoded at natural size, or for a size at least as large. Otherwise nothing, and the caller loads the picture itself, so
    // that a failure is always met at the picture's own step. Either way the
    // worker moves on to the next picture, for `shown_within`.
    // Only a part of the picture may be decoded yet: it is handed over when it
    // holds all of `on_screen` that lies within the picture (natural-size
    // coordinates; invalid: nothing less than the whole will do), the rest is
    // decoded into the same image, and the rest handler hears when it is
    // whole; otherwise take() waits for the whole. A rest still being decoded
    // for an earlier take is abandoned.
    std::optional<LoadedPicture> take(const std::string& file_name, QSize shown_within, QRect on_screen = QRect());

    // Who hears that a picture handed over as a part is whole.
    void set_rest_handler(RestHandler handler);

    // The size pictures decoded from now on will be shown within: the window
    // changed state or size since the last take.
    void expect_shown_within(QSize shown_within);

    // Lets the worker go on to the next picture once the one taken last has
    // been shown: only then has the window settled (a window manager may
    // maximize a new window as it maps it), so the next picture is decoded
    // for the window as it is, not as it was an instant before.
    void release();

    // Whether the worker holds a finished item for `file_name`.
    bool holds(const std::string& file_name);

private:
    struct FileStamp {
        long long device = 0, inode = 0, size = 0, modified_ns = 0, changed_ns = 0;
        bool operator==(const FileStamp&) const = default;
    };
    struct Item {
        std::string file_name;
        FileStamp stamp;
        QSize shown_within;
        std::optional<LoadedPicture> picture;  // nothing when it failed
        std::uint64_t serial = 0;
    };
    // Nothing when the file does not open for the show.
    static std::optional<FileStamp> stamp_of(const std::string& file_name);
    void run();
    // Decodes the rest of the item just delivered, of which only a part was
    // decoded, and tells whoever has it.
    void decode_rest(std::uint64_t serial, const TwoStepDecode& steps);

    NextPicture m_next_picture;
    const QRect m_first_part;
    RestHandler m_rest_handler;
    std::uint64_t m_last_serial = 0;
    std::uint64_t m_rest_serial = 0;  // the item whose rest is being decoded; 0: none
    std::uint64_t m_taken_part = 0;   // the last item taken as a part
    qint64 m_taken_part_key = 0;      // its image's cache key
    std::atomic<bool> m_rest_cancel{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Item> m_ready;  // decoded, waiting to be taken
    QSize m_shown_within;         // for the next decode
    bool m_working = true;        // the worker may still deliver an item
    bool m_released = true;       // the worker may start on the next picture
    bool m_stopping = false;
    std::atomic<bool> m_stop{false};  // m_stopping, for the lookahead outside the lock
    std::thread m_worker;  // last: starts once everything above is set
};

}  // namespace vimbra
