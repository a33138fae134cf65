// The host's pictures: asked of the decode-ahead, waited for through the
// event loop, and decoded again with more pixels off the window's thread.

#include <QMetaObject>

#include "decoding/picture_loader.h"
#include "engine/picture_check.h"
#include "window/qt_host.h"

namespace vimbra {

void QtHost::set_decode_ahead(std::unique_ptr<DecodeAhead> decode_ahead) {
    m_decode_ahead = std::move(decode_ahead);
    if (!m_decode_ahead) return;
    m_decode_ahead->set_rest_handler([element = &m_window.picture_element()](qint64 picture) {
        // To the window's thread.
        QMetaObject::invokeMethod(
            element, [element, picture] { element->picture_completed(picture); }, Qt::QueuedConnection);
    });
    m_decode_ahead->set_arrival_handler([this] {
        // The host outlives every course, whose handlers go before it does.
        QMetaObject::invokeMethod(
            &m_window, [this] { picture_arrived(); }, Qt::QueuedConnection);
    });
}

DecodeAhead::OnShow QtHost::on_show() const {
    const PictureElement& element = m_window.picture_element();
    // Shown again only as it is shown: not an animation, not a part whose
    // rest is still to come.
    bool keepable = !m_picture_animated && !element.part().isValid();
    return {keepable ? element.picture() : QImage(), element.natural_size(), keepable};
}

bool QtHost::picture_ready(const std::string& file_name) {
    m_waiting = false;
    if (!m_decode_ahead) return true;
    try {
        std::optional<std::uint64_t> line;
        if (auto start = script_line_start()) line = start->offset;
        if (m_decode_ahead->ready(file_name, shown_within(), on_screen_part(), line, on_show())) return true;
    } catch (...) {
        return true;  // the load meets it at its turn
    }
    m_waiting = true;
    // The hold on show is over; the next one counts from its picture's place.
    m_timer.stop();
    // The picture's name goes to the title bar as the step ends, and the
    // event loop the wait returns to sends it: nothing to flush here.
    return false;
}

void QtHost::picture_arrived() {
    if (m_waiting && m_on_arrival) between_steps(m_on_arrival);
}

void QtHost::check_picture(const std::string& file_name) { check_picture_file(file_name); }

void QtHost::load_picture(const std::string& file_name) {
    // The picture's name is on the title bar while the window's thread waits
    // for its pixels, however long the decode takes; one title per picture
    // is still far fewer than one per line.
    if (flush_title()) flush_window_system();
    QSize shown = shown_within();
    PictureElement& element = m_window.picture_element();
    LoadedPicture picture;
    if (m_decode_ahead) {
        picture = m_decode_ahead->picture(file_name, shown, on_screen_part(), on_show());
    } else {
        picture = decode_picture(file_name, shown);
    }
    m_refine.reset();  // of the picture before
    m_picture_animated = picture.animation != nullptr;
    m_window.start_fade();
    element.set_picture(std::move(picture.image), picture.natural, std::move(picture.animation), picture.part);
    m_picture_file = file_name;
    // The title holds the name as written on the line; the file may have
    // been found beside the script.
    m_shown = ShownPicture{script_line_number(), m_title, file_name, 0};
}

void QtHost::refine_pixels() {
    PictureElement& element = m_window.picture_element();
    if (m_quit || m_picture_file.empty()) return;
    if (m_picture_animated) {
        // The file's first frame is not what is on show: the frames are
        // scaled from the decoder's canvas, on the frame worker.
        element.rescale_animation();
        return;
    }
    m_refine.reset();
    QSize have = element.picture().size(), natural = element.natural_size();
    QSize needed = element.shown_device_size();
    if (have == natural || (have.width() >= needed.width() && have.height() >= needed.height())) return;
    // Decoded on a worker; meanwhile the picture shows scaled from the
    // pixels it has, and its hold runs on untouched.
    m_refine_within = shown_within();
    m_refine_key = element.picture().cacheKey();
    try {
        m_refine = m_decode_ahead ? m_decode_ahead->course_of_one(m_picture_file, m_refine_within)
                                  : PicturePrefetch::of_one(m_picture_file, m_refine_within);
        m_refine->set_ready_handler([this] {
            QMetaObject::invokeMethod(
                &m_window, [this] { pixels_refined(); }, Qt::QueuedConnection);
        });
    } catch (...) {
        m_refine.reset();  // it stays as it was decoded: it is on screen already
    }
}

void QtHost::pixels_refined() {
    if (!m_refine) return;
    PicturePrefetch::Polled polled = m_refine->poll(m_picture_file, m_refine_within);
    if (polled.pending) return;
    m_refine.reset();
    PictureElement& element = m_window.picture_element();
    // A file changed since is not this picture any more; a picture set
    // since is not the one it was decoded for.
    if (polled.picture && polled.picture->natural == element.natural_size() &&
        element.picture().cacheKey() == m_refine_key) {
        element.set_pixels(std::move(polled.picture->image));
    }
}

}  // namespace vimbra
