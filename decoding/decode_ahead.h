#pragma once
// The decode-ahead's one owner: the host asks it for the picture a step
// loads, and tells it when the show moved in the script, stopped or was
// painted. It keeps a course of decoding ahead along the script, restarts it
// where the show went back to, and keeps the picture shown before the one on
// show, as it was shown, so that going back is as quick as going on. The
// main thread never waits for a worker here, only, at a step, for the very
// picture that step shows.

#include <QImage>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "decoding/picture_loader.h"
#include "decoding/picture_prefetch.h"

namespace vimbra {

class DecodeAhead {
public:
    // A course of decoding ahead from the script line that starts at byte
    // `from`, passing over its first picture line when `skip_first` (the
    // step has that picture already), the pictures decoded to be shown
    // within `shown_within`; null when the script cannot be read ahead.
    using StartCourse =
        std::function<std::unique_ptr<PicturePrefetch>(std::uint64_t from, bool skip_first, QSize shown_within)>;

    // Starts the first course from the script's start at once, so that the
    // first picture decodes while the window is being made.
    DecodeAhead(StartCourse start_course, QSize shown_within);
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // What the step is about to replace: the picture on show as it is shown
    // (the element's pixels), when it can be shown again as it is (not an
    // animation, not a part whose rest is still being decoded).
    struct OnShow {
        QImage image;
        QSize natural;
        bool keepable = false;
    };
    // The picture for a step that loads `file_name`, to be shown within
    // `shown_within` (invalid: at natural size), `on_screen` as for
    // PicturePrefetch::take(): the picture shown before, when it is this one
    // and its file has not changed; else the one decoded ahead; else decoded
    // here, failing as decode_picture() does. `replaced` is then kept in
    // place of the picture kept before.
    LoadedPicture picture(const std::string& file_name, QSize shown_within, QRect on_screen, OnShow replaced);

    // The show goes on from the script line that starts at `offset`
    // (going back): what was decoded ahead followed the old course.
    void script_moved(std::uint64_t offset);
    // The show stays where it is until a key moves it (a hold of 0), or has
    // ended: nothing more is decoded ahead until the script moves.
    void stop();
    // The size pictures decoded from now on will be shown within.
    void expect_shown_within(QSize shown_within);
    // The window has been painted with the picture taken last.
    void painted();
    // Who hears that a picture handed over as a part is whole (see
    // PicturePrefetch::RestHandler).
    void set_rest_handler(PicturePrefetch::RestHandler handler);

    // Whether a picture is kept for going back, and which file it is of.
    const std::string* kept_file() const { return m_kept ? &m_kept->file_name : nullptr; }

private:
    struct Kept {
        std::string file_name;
        std::optional<FileStamp> stamp;
        QImage image;
        QSize natural;
    };
    void start(std::uint64_t from, bool skip_first);

    StartCourse m_start_course;
    std::unique_ptr<PicturePrefetch> m_course;
    PicturePrefetch::RestHandler m_rest_handler;
    QSize m_shown_within;
    std::optional<std::uint64_t> m_moved_to;  // the course restarts from here at the next picture
    std::optional<Kept> m_kept;               // the picture shown before the one on show
    std::optional<Kept> m_on_show;            // the picture on show, without its pixels
};

}  // namespace vimbra
