#include "window/player_window.h"

#include <dlfcn.h>
#include <wayland-client.h>

#include <qpa/qplatformnativeinterface.h>

#include <qguiapplication_platform.h>
#include <QBackingStore>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QScreen>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "window/picture_animation.h"
#include "window/picture_scaler.h"

namespace vimbra {
namespace {

constexpr int pointer_idle_ms = 1000;
constexpr int frame_placing_ms = 5000;
constexpr int frame_watch_ms = 50;
constexpr int pause_mark_size = 36;  // logical pixels
constexpr int pause_mark_margin = 12;

}  // namespace

QSize to_device(QSize logical, qreal ratio) {
    return {int(std::lround(logical.width() * ratio)), int(std::lround(logical.height() * ratio))};
}

QRegion on_screen(const QWidget& widget) {
    QRegion shown;
    const QPoint origin = widget.mapToGlobal(QPoint(0, 0));
    for (const QScreen* screen : QGuiApplication::screens()) shown += screen->geometry().translated(-origin);
    return shown & widget.rect();
}

namespace {

// Found in the libxcb and libX11 that Qt's xcb platform has loaded, so that
// the build needs no X headers of its own.
struct XcbCookie {
    unsigned int sequence;
};
using XcbFlush = int (*)(xcb_connection_t*);
using XlibFlush = int (*)(Display*);

QNativeInterface::QX11Application* x11_application() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr && x11->connection() != nullptr ? x11 : nullptr;
}

XcbFlush xcb_flush_function() {
    static auto flush = reinterpret_cast<XcbFlush>(::dlsym(RTLD_DEFAULT, "xcb_flush"));
    return flush;
}

}  // namespace

void set_native_background_black(QWidget& window) {
    QNativeInterface::QX11Application* x11 = x11_application();
    if (x11 == nullptr) return;
    using ChangeAttributes = XcbCookie (*)(xcb_connection_t*, std::uint32_t, std::uint32_t, const void*);
    static auto change = reinterpret_cast<ChangeAttributes>(::dlsym(RTLD_DEFAULT, "xcb_change_window_attributes"));
    XcbFlush flush = xcb_flush_function();
    if (change == nullptr || flush == nullptr) return;
    constexpr std::uint32_t back_pixel = 2;  // XCB_CW_BACK_PIXEL
    const std::uint32_t black = 0;           // in every true-colour visual
    change(x11->connection(), std::uint32_t(window.winId()), back_pixel, &black);
    flush(x11->connection());
}

void flush_window_system() {
    if (QNativeInterface::QX11Application* x11 = x11_application()) {
        // Qt sends a title's WM_NAME through Xlib, whose requests wait in a
        // buffer of its own, and its _NET_WM_NAME through xcb.
        static auto xlib_flush = reinterpret_cast<XlibFlush>(::dlsym(RTLD_DEFAULT, "XFlush"));
        if (xlib_flush != nullptr && x11->display() != nullptr) xlib_flush(x11->display());
        if (XcbFlush flush = xcb_flush_function()) flush(x11->connection());
        return;
    }
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (native == nullptr || QGuiApplication::platformName() != QLatin1String("wayland")) return;
    // Qt's Wayland client flushes only when its event loop is about to wait.
    auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration(QByteArrayLiteral("wl_display")));
    if (display != nullptr) wl_display_flush(display);
}

PictureElement::PictureElement(QWidget* parent) : QWidget(parent) {
    // Transparent parts of a picture show the window's black through.
    setAttribute(Qt::WA_NoSystemBackground);
    // Clicks and motion are the window's.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

PictureElement::~PictureElement() = default;

void PictureElement::set_stretched(bool stretched) {
    if (stretched == m_stretched) return;
    m_stretched = stretched;
    update();
}

void PictureElement::set_picture(QImage picture, QSize natural, std::unique_ptr<GifFrames> animation, QRect part) {
    m_animation.reset();
    m_picture = std::move(picture);
    m_natural = natural;
    m_part = part;
    m_scaled = QImage();
    if (!m_stretched) resize(natural_logical_size());
    update();
    if (animation) {
        if (!m_frame_worker) m_frame_worker = std::make_unique<FrameWorker>();
        m_animation = std::make_unique<PictureAnimation>(
            std::move(animation), *m_frame_worker, [this] { return shown_device_size(); },
            [this](QImage frame) { show_frame(std::move(frame)); });
    }
}

void PictureElement::stop_animation() { m_animation.reset(); }

bool PictureElement::animating() const { return m_animation && m_animation->playing(); }

void PictureElement::rescale_animation() {
    if (m_animation) m_animation->rescale();
}

std::optional<Failure> PictureElement::take_animation_failure() {
    return m_animation ? m_animation->take_failure() : std::nullopt;
}

void PictureElement::show_frame(QImage frame) {
    m_picture = std::move(frame);
    m_scaled = QImage();
    update();
}

void PictureElement::set_pixels(QImage picture) {
    m_picture = std::move(picture);
    m_part = QRect();
    m_scaled = QImage();
    update();
}

void PictureElement::picture_completed(qint64 picture) {
    if (!m_part.isValid() || m_picture.cacheKey() != picture) return;
    // The part is drawn already: only what was black needs painting.
    if (m_stretched) {
        update();
    } else {
        QTransform to_logical = QTransform::fromScale(1 / devicePixelRatioF(), 1 / devicePixelRatioF());
        update(QRegion(rect()) - to_logical.mapRect(QRectF(m_part)).toAlignedRect());
    }
    m_part = QRect();
}

QSize PictureElement::natural_logical_size() const {
    qreal ratio = devicePixelRatioF();
    return {int(std::lround(m_natural.width() / ratio)), int(std::lround(m_natural.height() / ratio))};
}

QSize PictureElement::shown_device_size() const {
    return m_stretched ? to_device(size(), devicePixelRatioF()) : m_natural;
}

void PictureElement::paintEvent(QPaintEvent* event) {
    if (m_picture.isNull()) return;
    QPainter painter(this);
    painter.setClipRegion(event->region() & on_screen(*this));
    if (m_fade) {
        bool covers =
            !m_picture.hasAlphaChannel() && !m_part.isValid() && (m_stretched || natural_logical_size() == size());
        m_fade->blend_new(painter, rect(), covers);
    }
    QSize shown = shown_device_size();
    // Drawn into the element's logical rectangle from exactly the device
    // pixels it covers: one picture pixel on one screen pixel.
    QRectF target(QPointF(0, 0), QSizeF(m_stretched ? QSizeF(size()) : QSizeF(natural_logical_size())));
    if (m_part.isValid()) {
        // Only the part: the rest of the pixels may be being written.
        QTransform to_target =
            QTransform::fromScale(target.width() / m_natural.width(), target.height() / m_natural.height());
        painter.drawImage(to_target.mapRect(QRectF(m_part)), m_picture, QRectF(m_part));
        return;
    }
    if (shown == m_picture.size()) {
        painter.drawImage(target, m_picture, QRectF(m_picture.rect()));
        return;
    }
    if (shown.isEmpty()) return;
    if (m_scaled.size() == shown) {
        painter.drawImage(target, m_scaled, QRectF(m_scaled.rect()));
        return;
    }
    // A size no one made it for: made on a worker, while the painter scales
    // it coarsely, which takes a few milliseconds even for a 4K screen.
    if (!m_scaler) {
        m_scaler = std::make_unique<PictureScaler>(this, [this](QImage scaled, qint64 from) {
            // Of another picture, or the element changed size since.
            if (from != m_picture.cacheKey() || scaled.size() != shown_device_size()) return;
            m_scaled = std::move(scaled);
            update();
        });
    }
    m_scaler->request(m_picture, shown);
    painter.drawImage(target, m_picture, QRectF(m_picture.rect()));
}

PauseMark::PauseMark(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(pause_mark_size, pause_mark_size);
    hide();
}

void PauseMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 160));
    painter.drawRoundedRect(rect(), 6, 6);
    painter.setBrush(Qt::white);
    int bar = width() / 6;
    painter.drawRect(QRect(width() / 2 - 2 * bar, height() / 4, bar, height() / 2));
    painter.drawRect(QRect(width() / 2 + bar, height() / 4, bar, height() / 2));
}

PlayerWindow::PlayerWindow() : m_picture_element(this), m_pause_mark(this), m_fade(*this) {
    m_picture_element.set_fade(&m_fade);
    // Painted rather than set in the palette, which would pass the black on
    // to the message box.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    m_pointer_timer.setSingleShot(true);
    m_pointer_timer.setInterval(pointer_idle_ms);
    QObject::connect(&m_pointer_timer, &QTimer::timeout, this, [this] {
        if (!isFullScreen()) return;
        m_pointer_hidden = true;
        setCursor(Qt::BlankCursor);
    });
}

void PlayerWindow::keep_frame_within(QRect area) {
    m_frame_area = area;
    // Qt learns the frame's place and size from the window manager in
    // steps, not always with a move: it is looked at until it is known.
    // Past its first placing the window is the person's to move.
    auto* watch = new QTimer(this);
    QObject::connect(watch, &QTimer::timeout, this, [this, watch, started = QElapsedTimer()]() mutable {
        if (!started.isValid()) started.start();
        place_frame();
        if (!m_frame_area.isValid() || started.elapsed() > frame_placing_ms) {
            m_frame_area = QRect();
            watch->deleteLater();
        }
    });
    watch->start(frame_watch_ms);
}

void PlayerWindow::place_frame() {
    // Qt may guess the frame before the window manager has placed the
    // window: only a frame seen out of place is moved, once. A maximized or
    // full-screen window is the window manager's to place, and a move would
    // take it out of that state; while it is put there, Qt may work out a
    // frame that is not there at all.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    if (m_frame_area.isValid() && isVisible() && frameGeometry() != geometry() &&
        !m_frame_area.contains(frameGeometry().topLeft())) {
        move(std::exchange(m_frame_area, QRect()).topLeft());  // the frame's corner, now that it is known
    }
}

QSize frame_size_around(QRect client, QRect frame) {
    auto side = [](int extent) { return std::max(0, extent); };
    return {side(client.left() - frame.left()) + side(frame.right() - client.right()),
            side(client.top() - frame.top()) + side(frame.bottom() - client.bottom())};
}

void PlayerWindow::start_fade() {
    m_fade.finish();
    if (m_fade.duration() <= 0 || m_picture_element.natural_size().isEmpty()) return;
    // The old picture is taken as the window last painted it, placed as it
    // was (the step may have changed the element already) and scaled
    // already; only what shows of it can fade, no more than the screen of a
    // picture larger than that.
    QRect from = m_picture_element.geometry() & rect() & on_screen(*this).boundingRect();
    QImage shown;
    const QImage* painted = painted_image();
    if (m_blank == Blank::none && !from.isEmpty() && painted != nullptr) {
        shown = fade_pixels(*painted, device_rect(from) & painted->rect());
        shown.setDevicePixelRatio(devicePixelRatioF());
    }
    m_fade.start(std::move(shown), from);
}

QImage PlayerWindow::fade_pixels(const QImage& painted, QRect area) {
    if (m_fade_pixels.size() != painted.size() || m_fade_pixels.format() != painted.format()) {
        m_fade_pixels = QImage(painted.size(), painted.format());
    }
    if (m_fade_pixels.isNull() || area.isEmpty()) return {};
    const int depth = painted.depth() / 8;
    const auto offset = std::size_t(area.x()) * depth, bytes = std::size_t(area.width()) * depth;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        std::memcpy(m_fade_pixels.scanLine(y) + offset, painted.constScanLine(y) + offset, bytes);
    }
    // Not a copy: the fade's start finishes the fade before, which lets go
    // of these pixels before they are written again.
    return QImage(m_fade_pixels.constScanLine(area.top()) + offset, area.width(), area.height(),
                  m_fade_pixels.bytesPerLine(), m_fade_pixels.format());
}

const QImage* PlayerWindow::painted_image() {
    // The raster backing stores (X11, Wayland's shared memory, offscreen)
    // paint into an image.
    return backingStore() != nullptr ? dynamic_cast<const QImage*>(backingStore()->paintDevice()) : nullptr;
}

QRect PlayerWindow::device_rect(QRect logical) const {
    qreal ratio = devicePixelRatioF();
    return QTransform::fromScale(ratio, ratio).mapRect(QRectF(logical)).toAlignedRect();
}

void PlayerWindow::ready_fade_pixels() {
    const QImage* painted = painted_image();
    if (m_fade.duration() <= 0 || painted == nullptr || !m_fade_pixels.isNull()) return;
    m_fade_pixels = QImage(painted->size(), painted->format());
    // Touched now, during the first hold, where a fade can copy from: only
    // what is on a screen of a window that may be far larger.
    QRect area = device_rect(rect() & on_screen(*this).boundingRect()) & m_fade_pixels.rect();
    if (m_fade_pixels.isNull() || area.isEmpty()) return;
    QPainter(&m_fade_pixels).fillRect(area, Qt::black);
}

void PlayerWindow::finish_fade() {
    if (!m_fade.running()) return;
    m_fade.finish();
    repaint();
}

void PlayerWindow::set_paused(bool paused) {
    m_paused = paused;
    m_fade.set_paused(paused);
    place_pause_mark();
    m_pause_mark.setVisible(paused_mark_shown());
    m_pause_mark.raise();
}

void PlayerWindow::set_blank(Blank blank) {
    if (blank == m_blank) return;
    m_blank = blank;
    // The audience sees the blank alone; the presenter pressed the key.
    m_picture_element.setVisible(blank == Blank::none);
    m_pause_mark.setVisible(paused_mark_shown());
    update();
}

void PlayerWindow::place_pause_mark() {
    m_pause_mark.move(width() - pause_mark_size - pause_mark_margin, pause_mark_margin);
}

void PlayerWindow::show_pointer() {
    if (m_pointer_hidden) {
        m_pointer_hidden = false;
        unsetCursor();
    }
    if (isFullScreen()) {
        m_pointer_timer.start();
    } else {
        m_pointer_timer.stop();
    }
}

void PlayerWindow::paintEvent(QPaintEvent* event) {
    // The picture element's paint comes through here too: it is not opaque.
    QRegion painted = event->region() & on_screen(*this);
    QPainter painter(this);
    QColor colour = m_blank == Blank::white ? Qt::white : Qt::black;
    for (const QRect& rect : painted) painter.fillRect(rect, colour);
    if (m_blank == Blank::none) m_fade.paint_beneath(painter, m_picture_element.geometry());
    m_painted += painted;
    if (m_fade.duration() > 0 && m_fade_pixels.isNull() && !m_picture_element.natural_size().isEmpty()) {
        QTimer::singleShot(0, this, [this] { ready_fade_pixels(); });
    }
    if (m_on_painted) m_on_painted();
}

void PlayerWindow::moveEvent(QMoveEvent*) {
    place_frame();
    // What comes onto the screen has never been painted.
    QRegion unpainted = on_screen(*this) - m_painted;
    if (!unpainted.isEmpty()) update(unpainted);
}

void PlayerWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    if (m_on_close) m_on_close();
}

void PlayerWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    show_pointer();
    if (m_on_reshape) m_on_reshape(true);
}

void PlayerWindow::resizeEvent(QResizeEvent*) {
    place_pause_mark();
    // The old picture's place is gone with the window's size (a normal
    // window fitted to the new picture, say): the new picture fades in from
    // black where it is, rather than over an old one cut or moved.
    m_fade.drop_from();
    // The window's buffer starts afresh.
    m_painted = QRegion();
    update();
    if (m_on_reshape) m_on_reshape(false);
}

void PlayerWindow::keyPressEvent(QKeyEvent* event) {
    // A key held down gives one command, not a run of them.
    if (event->isAutoRepeat()) return;
    if (m_on_key) m_on_key(event->key(), event->modifiers());
}

void PlayerWindow::mousePressEvent(QMouseEvent* event) {
    if (m_on_click) m_on_click(event->button());
}

void PlayerWindow::mouseMoveEvent(QMouseEvent*) { show_pointer(); }

void PlayerWindow::wheelEvent(QWheelEvent* event) {
    if (m_on_wheel) m_on_wheel(event->angleDelta());
}

}  // namespace vimbra
