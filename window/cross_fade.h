#pragma once
// The cross-fade from the picture shown before into a new one (--fade).

#include <QElapsedTimer>
#include <QImage>
#include <QRect>
#include <QTimer>
#include <functional>
#include <utility>

class QPainter;
class QWidget;

namespace vimbra {

// One fade at a time in a window: the picture shown before, as it was on
// screen, fading into what the picture element shows now. The window paints
// what lies beneath the element (paint_beneath), the element blends its own
// picture over that (blend_new). Both draw with QPainter's opacity, which Qt
// blends with SIMD, from pixels already decoded and scaled: a frame decodes
// and scales nothing.
class CrossFade {
public:
    // Repaints `window` for each frame.
    explicit CrossFade(QWidget& window);

    // The clock fades are timed on, in milliseconds; a monotonic one unless
    // set (tests set their own).
    void set_clock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    // The length of each fade; 0 (the default) turns fades off.
    void set_duration(int milliseconds) { m_duration = milliseconds; }
    int duration() const { return m_duration; }
    // Starts a fade from `from`, the window's pixels of the old picture
    // (at the window's device pixel ratio), which were shown at `from_rect`
    // (the window's logical coordinates); a null `from` fades in from black.
    // A fade under way must have been finished first. Nothing when fades are
    // off.
    void start(QImage from, QRect from_rect);
    // Whether a fade is under way, paused or not.
    bool running() const { return m_running; }
    // How far the fade is, from 0 at its start to 1 at its end.
    double progress() const;
    // Shows the new picture whole at once; nothing when no fade runs.
    void finish();
    // Paused, a fade stays as it is, and goes on from there once resumed;
    // a fade started while paused waits at its start.
    void set_paused(bool paused);
    // Forgets the old picture: the new one goes on fading in from black.
    // For a window whose size changed, where the old picture's place is
    // gone.
    void drop_from();

    // Paints the old picture at its place, over the window's black: whole
    // beneath `new_rect` (where blend_new mixes the new one in), fading to
    // black elsewhere.
    void paint_beneath(QPainter& painter, QRect new_rect) const;
    // Sets `painter` up to draw the new picture into `rect`, the element's
    // own, as the fade has it now. An `opaque` picture covering all of
    // `rect` is drawn at the fade's opacity over the old one; any other is
    // mixed in over a black veil with Plus, so that the old picture shows
    // through its transparent parts no more than through opaque ones.
    void blend_new(QPainter& painter, QRect rect, bool opaque) const;

private:
    void frame();

    QWidget& m_window;
    std::function<qint64()> m_clock;
    QElapsedTimer m_elapsed;  // the clock unless one is set
    QTimer m_frames;
    int m_duration = 0;
    bool m_running = false;
    bool m_paused = false;
    qint64 m_started = 0;    // on the clock, less the time spent paused
    qint64 m_paused_at = 0;  // on the clock, while paused
    QImage m_from;
    QRect m_from_rect;
};

}  // namespace vimbra
