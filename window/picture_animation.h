#pragma once
// An animated GIF playing on the picture element. Each frame is decoded and
// scaled on a worker thread while the frame before it is on show, and goes on
// screen when that one's delay is up: the window's thread only swaps pictures,
// so the step timer never waits for a decoder, however large the frames.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QTimer>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/failure.h"
#include "engine/gif_frames.h"

namespace vimbra {

// One thread that runs jobs in turn. Destroying it waits for the job in
// hand and drops the rest.
class FrameWorker {
public:
    FrameWorker();
    ~FrameWorker();
    FrameWorker(const FrameWorker&) = delete;
    FrameWorker& operator=(const FrameWorker&) = delete;

    void post(std::function<void()> job);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;  // last: starts once everything above is set
};

class PictureAnimation : public QObject {
public:
    // The size a frame is wanted at now: the element's size while it
    // stretches its picture, else the natural size.
    using ShownSize = std::function<QSize()>;
    // Puts a frame on show, in place of the one before.
    using Show = std::function<void(QImage)>;

    // Plays `frames`, whose first frame is on show already, decoding on
    // `worker`, which must outlive the animation.
    PictureAnimation(std::unique_ptr<GifFrames> frames, FrameWorker& worker, ShownSize shown_size, Show show);
    // Stops at once: a frame being decoded is thrown away when it is done.
    ~PictureAnimation() override;

    // Whether more frames are to come: false once the loops are done or a
    // frame could not be decoded, the last one shown staying on show.
    bool playing() const { return !m_stopped; }
    // Once stopped, shows the frame on show again, scaled anew from the
    // canvas (which keeps it) to the size it is wanted at now.
    void rescale();
    // What stopped the animation when a frame failed on the worker (7 when
    // it ran out of memory), once; nothing otherwise.
    std::optional<Failure> take_failure();

private:
    struct Decoded {
        GifFrames::Advance result = GifFrames::Advance::finished;
        QImage frame;
        int delay_ms = 0;
        std::optional<Failure> failure;  // what the worker's job threw
    };
    struct Shared;

    void decode_next();
    void decoded(Decoded frame);
    void show_when_due();

    std::shared_ptr<Shared> m_shared;
    FrameWorker& m_worker;
    ShownSize m_shown_size;
    Show m_show;
    QTimer m_timer;                  // the frame on show's delay
    bool m_due = false;              // the delay is up: the next frame goes on show as it comes
    std::optional<Decoded> m_ready;  // the next frame, decoded
    bool m_stopped = false;
    std::optional<Failure> m_failure;  // for the next step to meet
};

}  // namespace vimbra
