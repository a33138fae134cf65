#include "decoding/decode_ahead.h"

namespace vimbra {
namespace {

// Whether `have` pixels of a picture of `natural` size show it within
// `shown_within` (invalid: at natural size) as a new decode would.
bool enough_pixels(QSize have, QSize natural, QSize shown_within) {
    QSize fitted = fitted_size(natural, shown_within);
    return have == natural || (fitted.isValid() && have.width() >= fitted.width() && have.height() >= fitted.height());
}

}  // namespace

DecodeAhead::DecodeAhead(StartCourse start_course, QSize shown_within, PicturePrefetch::Decoder decoder)
    : m_start_course(std::move(start_course)), m_decoder(std::move(decoder)), m_shown_within(shown_within) {
    start(0, false);
}

std::unique_ptr<PicturePrefetch> DecodeAhead::course_of_one(const std::string& file_name, QSize shown_within,
                                                            QRect first_part) const {
    return PicturePrefetch::of_one(file_name, shown_within, first_part, m_decoder);
}

bool DecodeAhead::start(std::uint64_t from, bool skip_first) {
    m_course.reset();
    try {
        m_course = m_start_course ? m_start_course(from, skip_first, m_shown_within) : nullptr;
    } catch (...) {
        // No thread or memory for a worker: a lost speed-up, never a
        // failure of the picture, which is then decoded at its step.
        m_course.reset();
        return false;
    }
    if (m_course && m_rest_handler) m_course->set_rest_handler(m_rest_handler);
    if (m_course && m_arrival_handler) m_course->set_ready_handler(m_arrival_handler);
    return true;
}

bool DecodeAhead::start_for(const std::string& file_name, std::optional<std::uint64_t> line, QRect on_screen) {
    // A course from the picture's line decodes it and goes on after it; when
    // that missed it too (the lookahead read the line otherwise, the file
    // changed meanwhile), the picture alone.
    bool again = m_restarted_for == file_name;
    m_restarted_for = file_name;
    if (line && !again) {
        if (!start(*line, false)) return false;
        if (m_course) return true;
    }
    try {
        m_course = course_of_one(file_name, m_shown_within, on_screen);
    } catch (...) {
        m_course.reset();
        return false;
    }
    if (m_rest_handler) m_course->set_rest_handler(m_rest_handler);
    if (m_arrival_handler) m_course->set_ready_handler(m_arrival_handler);
    return true;
}

std::optional<DecodeAhead::Arrived> DecodeAhead::from_before(const std::string& file_name, QSize shown_within,
                                                             const OnShow& on_show) {
    const Kept* source = nullptr;
    QImage image;
    if (m_kept && m_kept->file_name == file_name) {
        source = &*m_kept;
        image = m_kept->image;
    } else if (m_on_show && m_on_show->file_name == file_name && on_show.keepable &&
               on_show.natural == m_on_show->natural) {
        // Back from a picture still to come, to the one on show.
        source = &*m_on_show;
        image = on_show.image;
    }
    if (source == nullptr || image.isNull() || !enough_pixels(image.size(), source->natural, shown_within)) {
        return std::nullopt;
    }
    auto stamp = file_stamp(file_name);
    if (!stamp || stamp != source->stamp) return std::nullopt;
    return Arrived{file_name, stamp, LoadedPicture{image, source->natural}, std::nullopt};
}

bool DecodeAhead::ready(const std::string& file_name, QSize shown_within, QRect on_screen,
                        std::optional<std::uint64_t> line, const OnShow& on_show) {
    m_shown_within = shown_within;
    if (m_arrived && m_arrived->file_name == file_name) return true;
    m_arrived.reset();
    if (m_moved_to) {
        std::uint64_t from = *m_moved_to;
        m_moved_to.reset();
        m_arrived = from_before(file_name, shown_within, on_show);
        // The course goes on after the picture; without it, it decodes it
        // first.
        bool started = start(from, m_arrived.has_value());
        if (m_arrived || !started) return true;
        m_restarted_for = file_name;
    }
    if (!m_course && !start_for(file_name, line, on_screen)) return true;
    for (int tries = 0; tries < 3; ++tries) {
        PicturePrefetch::Polled polled = m_course->poll(file_name, shown_within, on_screen);
        if (polled.picture || polled.failure) {
            m_arrived = Arrived{file_name, polled.stamp, std::move(polled.picture), polled.failure};
            return true;
        }
        if (polled.pending) return false;
        if (!start_for(file_name, line, on_screen)) return true;
    }
    return true;  // courses that keep missing it: decoded at the step
}

LoadedPicture DecodeAhead::picture(const std::string& file_name, QSize shown_within, QRect on_screen,
                                   OnShow replaced) {
    m_shown_within = shown_within;
    std::optional<Arrived> found;
    if (m_arrived && m_arrived->file_name == file_name) found = std::move(m_arrived);
    m_arrived.reset();
    if (!found && m_moved_to) {
        // Asked without ready(): decoded here, the course going on after it.
        found = from_before(file_name, shown_within, replaced);
        start(*m_moved_to, true);
        m_moved_to.reset();
    } else if (!found && m_course) {
        FileStamp taken;
        if (auto picture = m_course->take(file_name, shown_within, on_screen, &taken)) {
            found = Arrived{file_name, taken, std::move(picture), std::nullopt};
        }
    }
    // A failed load leaves everything as it was.
    if (found && found->failure) throw *found->failure;
    if (!found) found = Arrived{file_name, file_stamp(file_name), decode_picture(file_name, shown_within), {}};
    if (m_on_show && m_on_show->file_name == file_name) {
        // The picture on show again (back from one still to come): the one
        // kept from before it stays.
    } else if (m_on_show && replaced.keepable && !replaced.image.isNull()) {
        m_kept = Kept{m_on_show->file_name, m_on_show->stamp, std::move(replaced.image), replaced.natural};
    } else {
        m_kept.reset();
    }
    m_on_show = Kept{file_name, found->stamp, QImage(), found->picture->natural};
    return std::move(*found->picture);
}

void DecodeAhead::set_arrival_handler(std::function<void()> handler) {
    m_arrival_handler = std::move(handler);
    if (m_course) m_course->set_ready_handler(m_arrival_handler);
}

void DecodeAhead::script_moved(std::uint64_t offset) {
    m_course.reset();  // its worker ends on its own
    m_arrived.reset();
    m_moved_to = offset;
}

void DecodeAhead::stop() {
    m_course.reset();
    m_arrived.reset();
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
