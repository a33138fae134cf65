#pragma once
// The decode-ahead's one owner: the host asks it for the picture a step
// loads, and tells it when the show moved in the script, stopped or was
// painted. It keeps a course of decoding ahead along the script, restarts it
// where the show went back to, and keeps the picture shown before the one on
// show, as it was shown, so that going back is as quick as going on. The
// main thread never waits for a worker here: a step asks whether its
// picture is ready, and is told when to ask again.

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
#include "engine/failure.h"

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
    // first picture decodes while the window is being made. Courses of one
    // picture decode with `decoder` (decode_picture() when not given).
    DecodeAhead(StartCourse start_course, QSize shown_within, PicturePrefetch::Decoder decoder = nullptr);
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
    // Whether picture() has the picture of `file_name` at once, to be shown
    // within `shown_within` (invalid: at natural size), `on_screen` as for
    // PicturePrefetch::poll(): the picture kept from before or the one on
    // show (going back), when its file has not changed; the one decoded
    // ahead; or the failure its decode met. When not, a worker decodes it
    // (a course from `line`, the byte its picture line starts at, or of
    // that picture alone) and the arrival handler hears when to ask again.
    // True too when no worker can be started: picture() decodes it then.
    bool ready(const std::string& file_name, QSize shown_within, QRect on_screen, std::optional<std::uint64_t> line,
               const OnShow& on_show);
    // The picture for a step that loads `file_name`: what ready() found,
    // or, when the caller did not wait for that, decoded here, failing as
    // decode_picture() does. `replaced` is then kept in place of the
    // picture kept before.
    LoadedPicture picture(const std::string& file_name, QSize shown_within, QRect on_screen, OnShow replaced);
    // Who hears that a picture ready() said no to may have come. Called on
    // a worker thread, with a lock held: it must pass the news on, not
    // call back.
    void set_arrival_handler(std::function<void()> handler);

    // The show goes on from the script line that starts at `offset`
    // (going back): what was decoded ahead followed the old course.
    void script_moved(std::uint64_t offset);
    // The show has ended: nothing more is decoded.
    void stop();
    // The size pictures decoded from now on will be shown within.
    void expect_shown_within(QSize shown_within);
    // The window has been painted with the picture taken last.
    void painted();
    // Who hears that a picture handed over as a part is whole (see
    // PicturePrefetch::RestHandler).
    void set_rest_handler(PicturePrefetch::RestHandler handler);

    // A course of the one picture `file_name`, as PicturePrefetch::of_one()
    // makes it, with this decode-ahead's decoder. Fails as starting a thread
    // fails.
    std::unique_ptr<PicturePrefetch> course_of_one(const std::string& file_name, QSize shown_within,
                                                   QRect first_part = QRect()) const;

    // The picture of `file_name` as decoded ahead (PicturePrefetch::peek()),
    // for a look at what comes next; null when it is not decoded yet.
    QImage decoded_ahead(const std::string& file_name) const { return m_course ? m_course->peek(file_name) : QImage(); }

    // Whether a picture is kept for going back, and which file it is of.
    const std::string* kept_file() const { return m_kept ? &m_kept->file_name : nullptr; }

private:
    struct Kept {
        std::string file_name;
        std::optional<FileStamp> stamp;
        QImage image;
        QSize natural;
    };
    struct Arrived {
        std::string file_name;
        std::optional<FileStamp> stamp;
        std::optional<LoadedPicture> picture;
        std::optional<Failure> failure;
    };
    // Starts a course; false when no worker could be started for it.
    bool start(std::uint64_t from, bool skip_first);
    // Starts a course that decodes `file_name` first; false as start().
    bool start_for(const std::string& file_name, std::optional<std::uint64_t> line, QRect on_screen);
    // What picture() hands over to a step going back, when it has it.
    std::optional<Arrived> from_before(const std::string& file_name, QSize shown_within, const OnShow& on_show);

    StartCourse m_start_course;
    PicturePrefetch::Decoder m_decoder;
    std::function<void()> m_arrival_handler;
    std::optional<Arrived> m_arrived;        // what ready() found for the step
    std::string m_restarted_for;             // the picture a course was last started for
    std::unique_ptr<PicturePrefetch> m_course;
    PicturePrefetch::RestHandler m_rest_handler;
    QSize m_shown_within;
    std::optional<std::uint64_t> m_moved_to;  // the course restarts from here at the next picture
    std::optional<Kept> m_kept;               // the picture shown before the one on show
    std::optional<Kept> m_on_show;            // the picture on show, without its pixels
};

}  // namespace vimbra
