#pragma once
// The player's window and its picture element as Qt widgets.

#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>

#include "engine/gif_frames.h"

namespace vimbra {

class FrameWorker;
class PictureAnimation;

// The picture element: draws its picture at natural size while it is not
// stretched, and scaled to its own size while it is. The scaled copy is made
// once per change of picture, size or stretching, never on every paint.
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
    // is set; each is shown at the size the picture is shown at.
    void set_picture(QImage picture, QSize natural, std::unique_ptr<GifFrames> animation = nullptr);
    // The frame on show stays.
    void stop_animation();
    // Whether an animation is on show with frames still to come.
    bool animating() const;
    const QImage& picture() const { return m_picture; }
    QSize natural_size() const { return m_natural; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void show_frame(QImage frame);

    QImage m_picture;
    QSize m_natural;
    QImage m_scaled;  // m_picture at the size it was last shown at
    bool m_stretched = false;
    std::unique_ptr<FrameWorker> m_frame_worker;    // started by the first animation
    std::unique_ptr<PictureAnimation> m_animation;  // before the worker it uses goes
};

// The player's window: a black client area holding the picture element.
class PlayerWindow : public QWidget {
public:
    PlayerWindow();

    PictureElement& picture_element() { return m_picture_element; }
    const PictureElement& picture_element() const { return m_picture_element; }
    // Called when the user closes the window; the close itself goes ahead.
    void set_close_handler(std::function<void()> handler) { m_on_close = std::move(handler); }
    // Called after the window has been painted.
    void set_paint_handler(std::function<void()> handler) { m_on_painted = std::move(handler); }
    // Called when the window's state or client size changes.
    void set_reshape_handler(std::function<void()> handler) { m_on_reshape = std::move(handler); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PictureElement m_picture_element;
    std::function<void()> m_on_close;
    std::function<void()> m_on_reshape;
    std::function<void()> m_on_painted;
};

}  // namespace vimbra
