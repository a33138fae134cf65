#pragma once
// The player's window and its picture element as Qt widgets.

#include <QImage>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "engine/failure.h"
#include "engine/gif_frames.h"
#include "window/cross_fade.h"

class QKeyEvent;

namespace vimbra {

class FrameWorker;
class PictureAnimation;
class PictureScaler;

// The part of `widget` that lies on a screen, in its own coordinates. A
// window larger than its screen (one fitted to a camera's photo, say) is
// painted only there: painting the rest would fill, page by page, a window
// buffer of hundreds of megabytes that no one sees.
QRegion on_screen(const QWidget& widget);

// The picture element: draws its picture at natural size while it is not
// stretched, and scaled to its own size while it is. Natural sizes are the
// picture's own pixels, shown one to one on the screen's device pixels, so on
// a high-density screen the element's logical size is the natural size
// divided by the scale factor. The scaled copy is made once per change of
// picture, size or stretching, at device resolution, never on every paint,
// and on a worker: meanwhile the picture is drawn coarsely scaled.
class PictureElement : public QWidget {
public:
    explicit PictureElement(QWidget* parent);
    ~PictureElement() override;

    bool stretched() const { return m_stretched; }
    void set_stretched(bool stretched);
    // Replaces the picture; while not stretched the element takes its
    // natural size. The pixels may be fewer than the natural size when the
    // picture is known to be shown smaller. `animation`: the frames that
    // follow the first of an animated GIF, played until the next picture
    // is set; each is shown at the size the picture is shown at. With a
    // valid `part`, only that part of `picture` is decoded yet (another
    // thread may be writing the rest): only the part is drawn, on the
    // window's black, until picture_completed().
    void set_picture(QImage picture, QSize natural, std::unique_ptr<GifFrames> animation = nullptr,
                     QRect part = QRect());
    // The frame on show stays.
    void stop_animation();
    // Whether an animation is on show with frames still to come.
    bool animating() const;
    // Shows the animation's frame on show again at the size it is shown at
    // now, scaled from the whole canvas on the frame worker; a playing one's
    // next frame comes at that size anyway. Nothing without an animation.
    void rescale_animation();
    // The failure that stopped the animation on show, once (see
    // PictureAnimation::take_failure).
    std::optional<Failure> take_animation_failure();
    // The same picture with more pixels, the element left as it is.
    void set_pixels(QImage picture);
    // The picture whose QImage::cacheKey() is `picture` is whole now; nothing
    // happens when another picture has been set since.
    void picture_completed(qint64 picture);
    const QImage& picture() const { return m_picture; }
    // Valid while only this part of the picture is decoded, in the
    // picture's pixels.
    QRect part() const { return m_part; }
    // In the picture's pixels.
    QSize natural_size() const { return m_natural; }
    // In logical pixels, the size the element takes while not stretched.
    QSize natural_logical_size() const;
    // The device pixels the picture is shown on now.
    QSize shown_device_size() const;
    // The fade the picture is drawn through while one runs; none when null.
    void set_fade(const CrossFade* fade) { m_fade = fade; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void show_frame(QImage frame);

    QImage m_picture;
    QSize m_natural{0, 0};  // no picture yet
    QRect m_part;           // valid while m_picture holds only this part
    QImage m_scaled;  // m_picture at the size it was last shown at
    std::unique_ptr<PictureScaler> m_scaler;  // makes m_scaled off the window's thread
    bool m_stretched = false;
    const CrossFade* m_fade = nullptr;
    std::unique_ptr<FrameWorker> m_frame_worker;    // started by the first animation
    std::unique_ptr<PictureAnimation> m_animation;  // before the worker it uses goes
};

// Gives the window's native window on X11 a black background, which the X
// server fills in itself wherever the window grows, before the window has
// painted there: a growing window shows black at once, not a white flash.
// Nothing on another platform. Creates the native window.
void set_native_background_black(QWidget& window);

// Sends what Qt has queued for the X server or the Wayland compositor now,
// rather than when the event loop next waits: for a change that must show
// before the window's thread is busy for a while. Never waits for an answer.
void flush_window_system();

// A size in logical pixels as device pixels at `ratio`, rounded.
QSize to_device(QSize logical, qreal ratio);

// What `frame` adds to `client`'s size, each side counted as at least 0:
// while the window manager is still building a frame, Qt can read it as
// 1 x 1 around a full-screen client.
QSize frame_size_around(QRect client, QRect frame);

// Two light bars on a dark square, over the picture while the show is paused.
class PauseMark : public QWidget {
public:
    explicit PauseMark(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// What covers the picture while a presenter has blanked the screen.
enum class Blank { none, black, white };

// The player's window: a black client area holding the picture element,
// the pause mark over it.
class PlayerWindow : public QWidget {
public:
    PlayerWindow();

    PictureElement& picture_element() { return m_picture_element; }
    const PictureElement& picture_element() const { return m_picture_element; }
    // Called when the user closes the window; the close itself goes ahead.
    void set_close_handler(std::function<void()> handler) { m_on_close = std::move(handler); }
    // Called after the window has been painted.
    void set_paint_handler(std::function<void()> handler) { m_on_painted = std::move(handler); }
    // Called when the window's state or client size changes; the argument
    // says whether the state changed.
    void set_reshape_handler(std::function<void(bool)> handler) { m_on_reshape = std::move(handler); }
    // Called for each key press, and for a click of the left (next) or
    // right (back) button, in the keys' terms.
    void set_key_handler(std::function<void(int key, Qt::KeyboardModifiers)> handler) {
        m_on_key = std::move(handler);
    }
    void set_click_handler(std::function<void(Qt::MouseButton)> handler) { m_on_click = std::move(handler); }
    // Called for each turn of the mouse wheel or touchpad scroll, with its
    // angle delta.
    void set_wheel_handler(std::function<void(QPoint)> handler) { m_on_wheel = std::move(handler); }

    // A small mark in the top right corner while the show is paused and
    // the screen is not blanked.
    void set_paused(bool paused);
    bool paused_mark_shown() const { return m_paused && m_blank == Blank::none; }
    // The whole client area in one colour, the picture and the pause mark
    // hidden, or the picture back. A state of the window alone: the show
    // plays on beneath, and a new picture stays hidden until the blank ends.
    void set_blank(Blank blank);
    Blank blank() const { return m_blank; }
    // Once the window manager has framed the window, moves it so that its
    // frame's top left corner, title bar included, lies in `area` (X11
    // takes a position given before the frame is known as the client
    // area's, leaving the title bar above a screen's top).
    void keep_frame_within(QRect area);
    // What the window manager's frame adds to the client area's size.
    QSize frame_size() const { return frame_size_around(geometry(), frameGeometry()); }
    // The fade into each new picture (--fade); off until given a duration.
    CrossFade& cross_fade() { return m_fade; }
    // Finishes a fade under way and starts one from what the window last
    // showed of its picture into the picture set next; from black while the
    // screen is blanked. Nothing before the first picture (there is none to
    // fade from) or with fades off.
    void start_fade();
    // Shows the new picture of a fade under way whole, on screen before this
    // returns, so that what happens next happens to it.
    void finish_fade();
    // Whether the pointer is hidden: after a second without motion in full
    // screen.
    bool pointer_hidden() const { return m_pointer_hidden; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void show_pointer();
    void place_pause_mark();
    void place_frame();
    // The window's painted pixels in `area` (device pixels), copied into
    // memory kept from fade to fade.
    QImage fade_pixels(const QImage& painted, QRect area);
    // Makes that memory ready before the first fade needs it.
    void ready_fade_pixels();
    // The image the window's backing store paints into; null where it is
    // not a raster one.
    const QImage* painted_image();
    // A rectangle in the window's logical pixels as the device pixels it covers.
    QRect device_rect(QRect logical) const;

    PictureElement m_picture_element;
    PauseMark m_pause_mark;
    // The backing store's size: a fade's old picture lies in it. Kept, as
    // new memory costs its first touch: some 30 ms of a step for a 1920 x
    // 1080 window, four times that at 4K. Before the fade, which holds a
    // view of it.
    QImage m_fade_pixels;
    CrossFade m_fade;
    QTimer m_pointer_timer;
    bool m_paused = false;
    Blank m_blank = Blank::none;
    bool m_pointer_hidden = false;
    QRegion m_painted;  // what has been painted since the window's buffer was made
    QRect m_frame_area;  // where the frame is to be kept once known; invalid when done
    std::function<void()> m_on_close;
    std::function<void(bool)> m_on_reshape;
    std::function<void()> m_on_painted;
    std::function<void(int, Qt::KeyboardModifiers)> m_on_key;
    std::function<void(Qt::MouseButton)> m_on_click;
    std::function<void(QPoint)> m_on_wheel;
};

}  // namespace vimbra
