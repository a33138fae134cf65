#pragma once
// Decodes the picture a show is about to load on a worker thread, one ahead,
// so that a picture's step only takes the result instead of waiting for the
// decoder, and a load no longer lengthens the picture before it.

#include <QSize>
#include <atomic>
#include <condition_variable>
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

    // The first picture is decoded to be shown within `shown_within`
    // (invalid: at natural size).
    explicit PicturePrefetch(NextPicture next_picture, QSize shown_within = QSize());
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
    std::optional<LoadedPicture> take(const std::string& file_name, QSize shown_within);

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
    };
    // Nothing when the file does not open for the show.
    static std::optional<FileStamp> stamp_of(const std::string& file_name);
    void run();

    NextPicture m_next_picture;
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
