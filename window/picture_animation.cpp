#include "window/picture_animation.h"

#include <atomic>

#include "engine/failure.h"

namespace vimbra {

FrameWorker::FrameWorker() : m_thread([this] { run(); }) {}

FrameWorker::~FrameWorker() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_jobs.clear();
    }
    m_changed.notify_all();
    m_thread.join();
}

void FrameWorker::post(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_changed.notify_all();
}

void FrameWorker::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        try {
            job();
        } catch (...) {
            // Jobs hand their failures over themselves; one that did not is
            // dropped rather than ending the program from this thread.
        }
    }
}

// What the animation and its job on the worker share. The job holds it too,
// so the decoder outlives an animation dropped while it decodes.
struct PictureAnimation::Shared {
    std::unique_ptr<GifFrames> frames;  // used by one job at a time
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    PictureAnimation* receiver = nullptr;  // null once the animation is gone
};

namespace {

// The canvas as it is to be shown: scaled smoothly when it is shown at
// another size, else copied, since the decoder draws the next frame over it.
QImage shown_frame(const GifFrames& frames, QSize size) {
    QImage canvas(reinterpret_cast<const uchar*>(frames.pixels()), frames.width(), frames.height(),
                  qsizetype(frames.width()) * 4, QImage::Format_ARGB32_Premultiplied);
    if (size.isEmpty() || size == canvas.size()) return canvas.copy();
    return canvas.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

PictureAnimation::PictureAnimation(std::unique_ptr<GifFrames> frames, FrameWorker& worker, ShownSize shown_size,
                                   Show show)
    : m_shared(std::make_shared<Shared>()),
      m_worker(worker),
      m_shown_size(std::move(shown_size)),
      m_show(std::move(show)) {
    int first_delay = frames->delay_ms();
    m_shared->frames = std::move(frames);
    m_shared->receiver = this;
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
        m_due = true;
        show_when_due();
    });
    m_timer.start(first_delay);
    // Not before the step that loaded the picture has placed it: only then
    // is the size it is shown at known.
    QTimer::singleShot(0, this, [this] { decode_next(); });
}

PictureAnimation::~PictureAnimation() {
    m_shared->cancel = true;
    std::lock_guard lock(m_shared->mutex);
    m_shared->receiver = nullptr;
}

void PictureAnimation::decode_next() {
    m_worker.post([shared = m_shared, size = m_shown_size()] {
        Decoded next;
        try {
            next.result = shared->frames->advance(&shared->cancel);
            if (next.result == GifFrames::Advance::frame) {
                next.frame = shown_frame(*shared->frames, size);
                next.delay_ms = shared->frames->delay_ms();
            }
        } catch (...) {
            next = Decoded{};
            next.failure = current_failure();
        }
        std::lock_guard lock(shared->mutex);
        if (PictureAnimation* receiver = shared->receiver) {
            // Delivered on the window's thread; dropped there if the
            // animation is gone by then.
            QMetaObject::invokeMethod(
                receiver, [receiver, next] { receiver->decoded(next); }, Qt::QueuedConnection);
        }
    });
}

void PictureAnimation::rescale() {
    if (!m_stopped) return;
    m_worker.post([shared = m_shared, size = m_shown_size()] {
        QImage frame = shown_frame(*shared->frames, size);
        std::lock_guard lock(shared->mutex);
        if (PictureAnimation* receiver = shared->receiver) {
            QMetaObject::invokeMethod(
                receiver, [receiver, frame] { receiver->m_show(frame); }, Qt::QueuedConnection);
        }
    });
}

void PictureAnimation::decoded(Decoded frame) {
    m_ready = std::move(frame);
    // A failure stops the animation at once, whatever the delay left.
    if (m_ready->failure) m_due = true;
    show_when_due();
}

std::optional<Failure> PictureAnimation::take_failure() {
    std::optional<Failure> failure = std::move(m_failure);
    m_failure.reset();
    return failure;
}

void PictureAnimation::show_when_due() {
    if (!m_due || !m_ready) return;
    Decoded next = std::move(*m_ready);
    m_ready.reset();
    m_due = false;
    if (next.failure) m_failure = std::move(next.failure);
    if (next.result != GifFrames::Advance::frame || m_failure) {
        m_stopped = true;  // the frame on show stays
        return;
    }
    m_show(std::move(next.frame));
    // A frame that came late still stays its full delay.
    m_timer.start(next.delay_ms);
    decode_next();
}

}  // namespace vimbra
