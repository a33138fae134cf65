#include "decoding/decode_ahead.h"

namespace vimbra {

DecodeAhead::DecodeAhead(StartCourse start_course, QSize shown_within)
    : m_start_course(std::move(start_course)), m_shown_within(shown_within) {
    start(0, false);
}

void DecodeAhead::start(std::uint64_t from, bool skip_first) {
    m_course = m_start_course ? m_start_course(from, skip_first, m_shown_within) : nullptr;
    if (m_course && m_rest_handler) m_course->set_rest_handler(m_rest_handler);
}

LoadedPicture DecodeAhead::picture(const std::string& file_name, QSize shown_within, QRect on_screen,
                                   OnShow replaced) {
    m_shown_within = shown_within;
    std::optional<LoadedPicture> found;
    std::optional<FileStamp> stamp;
    if (m_moved_to) {
        // Going back: the picture asked for is the one shown before, as a
        // rule, and the course goes on after it either way.
        if (m_kept && m_kept->file_name == file_name) {
            QSize have = m_kept->image.size(), fitted = fitted_size(m_kept->natural, shown_within);
            bool enough = have == m_kept->natural ||
                          (fitted.isValid() && have.width() >= fitted.width() && have.height() >= fitted.height());
            stamp = file_stamp(file_name);
            if (enough && stamp && stamp == m_kept->stamp) found = LoadedPicture{m_kept->image, m_kept->natural};
        }
        start(*m_moved_to, true);
        m_moved_to.reset();
    } else if (m_course) {
        FileStamp taken;
        found = m_course->take(file_name, shown_within, on_screen, &taken);
        if (found) stamp = taken;
    }
    if (!found) {
        stamp = file_stamp(file_name);
        found = decode_picture(file_name, shown_within);
    }
    if (m_on_show && replaced.keepable && !replaced.image.isNull()) {
        m_kept = Kept{m_on_show->file_name, m_on_show->stamp, std::move(replaced.image), replaced.natural};
    } else {
        m_kept.reset();
    }
    m_on_show = Kept{file_name, stamp, QImage(), found->natural};
    return std::move(*found);
}

void DecodeAhead::script_moved(std::uint64_t offset) {
    m_course.reset();  // its worker ends on its own
    m_moved_to = offset;
}

void DecodeAhead::stop() {
    m_course.reset();
    m_moved_to.reset();
}

void DecodeAhead::expect_shown_within(QSize shown_within) {
    m_shown_within = shown_within;
    if (m_course) m_course->expect_shown_within(shown_within);
}

void DecodeAhead::painted() {
    if (m_course) m_course->release();
}

void DecodeAhead::set_rest_handler(PicturePrefetch::RestHandler handler) {
    m_rest_handler = std::move(handler);
    if (m_course) m_course->set_rest_handler(m_rest_handler);
}

}  // namespace vimbra
