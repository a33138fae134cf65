#include "host/qt_window.h"

#include <QCloseEvent>
#include <QPainter>

namespace vimbra {

PictureElement::PictureElement(QWidget* parent) : QWidget(parent) {
    // Transparent parts of a picture show the window's black through.
    setAttribute(Qt::WA_NoSystemBackground);
}

void PictureElement::set_stretch(bool stretch) {
    if (stretch == m_stretch) return;
    m_stretch = stretch;
    m_scaled = QImage();
    update();
}

void PictureElement::set_picture(QImage picture) {
    m_picture = std::move(picture);
    m_scaled = QImage();
    if (!m_stretch) resize(m_picture.size());
    update();
}

void PictureElement::resizeEvent(QResizeEvent*) { m_scaled = QImage(); }

void PictureElement::paintEvent(QPaintEvent*) {
    if (m_picture.isNull()) return;
    QPainter painter(this);
    if (!m_stretch || size() == m_picture.size()) {
        painter.drawImage(0, 0, m_picture);
        return;
    }
    if (m_scaled.isNull() && !size().isEmpty()) {
        // Qt's smooth scaling averages the source area when it shrinks.
        m_scaled = m_picture.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    painter.drawImage(0, 0, m_scaled);
}

FormWindow::FormWindow() : m_image(this) {
    // Painted rather than set in the palette, which would pass the black on
    // to the message box.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void FormWindow::paintEvent(QPaintEvent* event) {
    QPainter(this).fillRect(event->rect(), Qt::black);
}

void FormWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    if (m_on_close) m_on_close();
}

}  // namespace vimbra
