#include "window/cross_fade.h"

#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <utility>

namespace vimbra {
namespace {

// A frame at most every 8 ms: more than a 60 Hz screen shows, and no more
// work than that when painting is quicker.
constexpr int frame_interval_ms = 8;

}  // namespace

CrossFade::CrossFade(QWidget& window) : m_window(window) {
    m_elapsed.start();
    m_clock = [this] { return m_elapsed.elapsed(); };
    m_frames.setTimerType(Qt::PreciseTimer);
    m_frames.setInterval(frame_interval_ms);
    QObject::connect(&m_frames, &QTimer::timeout, &m_window, [this] { frame(); });
}

void CrossFade::start(QImage from, QRect from_rect) {
    if (m_duration <= 0) return;
    m_from = std::move(from);
    m_from_rect = from_rect;
    m_running = true;
    m_started = m_clock();
    m_paused_at = m_started;
    if (!m_paused) m_frames.start();
    m_window.update();
}

double CrossFade::progress() const {
    if (!m_running) return 1.0;
    qint64 now = m_paused ? m_paused_at : m_clock();
    return std::clamp(double(now - m_started) / m_duration, 0.0, 1.0);
}

void CrossFade::finish() {
    if (!m_running) return;
    m_running = false;
    m_frames.stop();
    m_from = QImage();
    m_window.update();
}

void CrossFade::set_paused(bool paused) {
    if (paused == m_paused) return;
    m_paused = paused;
    if (paused) {
        m_paused_at = m_clock();
        m_frames.stop();
        return;
    }
    // The time spent paused is not the fade's.
    m_started += m_clock() - m_paused_at;
    if (m_running) m_frames.start();
}

void CrossFade::drop_from() {
    if (m_from.isNull()) return;
    m_from = QImage();
    m_window.update();
}

void CrossFade::frame() {
    if (progress() >= 1.0) {
        finish();
        return;
    }
    m_window.update();
}

void CrossFade::paint_beneath(QPainter& painter, QRect new_rect) const {
    if (!m_running || m_from.isNull()) return;
    const QRegion from(m_from_rect);
    painter.save();
    // Beneath the new picture the old stays whole: the new one's opacity
    // takes it away there.
    painter.setClipRegion(from & new_rect);
    painter.drawImage(m_from_rect.topLeft(), m_from);
    painter.setClipRegion(from - new_rect);
    painter.setOpacity(1.0 - progress());
    painter.drawImage(m_from_rect.topLeft(), m_from);
    painter.restore();
}

void CrossFade::blend_new(QPainter& painter, QRect rect, bool opaque) const {
    if (!m_running) return;
    painter.setOpacity(progress());
    if (opaque) return;
    // Old * (1 - t), then + new * t: the new picture as it shows on black.
    painter.fillRect(rect, Qt::black);
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
}

}  // namespace vimbra
