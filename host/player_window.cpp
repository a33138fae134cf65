/*
 * Draws a picture element over a black window and passes the window's close, paint, state and
 * resize events on to handlers the host sets. set_picture drops any previous animation before
 * starting a new one, and a new one reuses the single frame worker the element keeps; each frame
 * comes back through show_frame. Painting draws the pixels directly when they already have the
 * shown size, and otherwise keeps one smoothly scaled copy until the picture, frame or size
 * changes.
 */
#include "host/player_window.h"

#include <QCloseEvent>
#include <QPainter>

#include "host/picture_animation.h"

namespace vimbra {

PictureElement::PictureElement(QWidget* parent) : QWidget(parent) {
    // Transparent parts of a picture show the window's black through.
    setAttribute(Qt::WA_NoSystemBackground);
}

PictureElement::~PictureElement() = default;

void PictureElement::set_stretched(bool stretched) {
    if (stretched == m_stretched) return;
    m_stretched = stretched;
    update();
}

void PictureElement::set_picture(QImage picture, QSize natural, std::unique_ptr<GifFrames> animation) {
    m_animation.reset();
    m_picture = std::move(picture);
    m_natural = natural;
    // Clearing the copy makes the next paint scale from the new pixels.
    m_scaled = QImage();
    if (!m_stretched) resize(m_natural);
    update();
    if (animation) {
        if (!m_frame_worker) m_frame_worker = std::make_unique<FrameWorker>();
        // Frames are rendered for the size they will be shown at: the element's size while
        // stretched, the natural size otherwise.
        m_animation = std::make_unique<PictureAnimation>(
            std::move(animation), *m_frame_worker, [this] { return m_stretched ? size() : m_natural; },
            [this](QImage frame) { show_frame(std::move(frame)); });
    }
}

void PictureElement::stop_animation() { m_animation.reset(); }

bool PictureElement::animating() const { return m_animation && m_animation->playing(); }

void PictureElement::show_frame(QImage frame) {
    m_picture = std::move(frame);
    m_scaled = QImage();
    update();
}

void PictureElement::paintEvent(QPaintEvent*) {
    if (m_picture.isNull()) return;
    QPainter painter(this);
    QSize shown = m_stretched ? size() : m_natural;
    // Example: 800x600 pixels shown unstretched at a natural 800x600 are drawn with no copy.
    if (shown == m_picture.size()) {
        painter.drawImage(0, 0, m_picture);
        return;
    }
    if (m_scaled.size() != shown && !shown.isEmpty()) {  // a size no one made it for
        // Qt's smooth scaling averages the source area when it shrinks.
        m_scaled = m_picture.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    painter.drawImage(0, 0, m_scaled);
}

PlayerWindow::PlayerWindow() : m_picture_element(this) {
    // Painted rather than set in the palette, which would pass the black on
    // to the message box.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PlayerWindow::paintEvent(QPaintEvent* event) {
    QPainter(this).fillRect(event->rect(), Qt::black);
    // This runs after the fill, so the host learns the window has been painted.
    if (m_on_painted) m_on_painted();
}

void PlayerWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    if (m_on_close) m_on_close();
}

void PlayerWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Of all change events, only a window state change reaches the reshape handler.
    if (event->type() == QEvent::WindowStateChange && m_on_reshape) m_on_reshape();
}

void PlayerWindow::resizeEvent(QResizeEvent*) {
    if (m_on_reshape) m_on_reshape();
}

}  // namespace vimbra
