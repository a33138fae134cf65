#include "desktop/wayland_idle_inhibit.h"

#include <wayland-client.h>

#include <qpa/qplatformnativeinterface.h>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstring>

#include "idle-inhibit-unstable-v1-client-protocol.h"

namespace vimbra {

IdleInhibitWay::IdleInhibitWay(QWidget& window, std::unique_ptr<SurfaceInhibitor> inhibitor)
    : m_window(window), m_inhibitor(std::move(inhibitor)) {}

IdleInhibitWay::~IdleInhibitWay() {
    if (m_watched != nullptr) m_watched->removeEventFilter(this);
}

bool IdleInhibitWay::take() {
    void* surface = m_inhibitor->surface();
    if (surface == nullptr || !m_inhibitor->inhibit(surface)) return false;
    m_surface = surface;
    // The widget's window lasts while it is hidden and shown again; its
    // surface does not.
    if (QWindow* window = m_window.windowHandle(); window != nullptr && window != m_watched) {
        if (m_watched != nullptr) m_watched->removeEventFilter(this);
        m_watched = window;
        m_watched->installEventFilter(this);
    }
    return true;
}

void IdleInhibitWay::let_go() {
    m_inhibitor->release();
    m_surface = nullptr;
}

bool IdleInhibitWay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watched && event->type() == QEvent::Expose && m_surface != nullptr) {
        void* surface = m_inhibitor->surface();
        if (surface != nullptr && surface != m_surface) {
            // An inhibitor on a surface that is gone holds nothing; when the
            // new one cannot be inhibited the screen may sleep, as it would
            // with no way at all.
            m_inhibitor->release();
            if (m_inhibitor->inhibit(surface)) m_surface = surface;
        }
    }
    return false;
}

namespace {

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    if (std::strcmp(interface, zwp_idle_inhibit_manager_v1_interface.name) != 0) return;
    *static_cast<zwp_idle_inhibit_manager_v1**>(data) = static_cast<zwp_idle_inhibit_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_idle_inhibit_manager_v1_interface, 1));
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

constexpr wl_registry_listener registry_listener{on_global, on_global_remove};

// On Qt's connection, for inhibitors must be made for Qt's surfaces; its
// globals are asked on a queue of our own, so that waiting for them
// dispatches none of Qt's events behind its back. Inhibitors have no
// events: nothing ever needs dispatching on that queue afterwards.
class WaylandInhibitor final : public SurfaceInhibitor {
public:
    explicit WaylandInhibitor(QWidget& window) : m_window(window) {}
    ~WaylandInhibitor() override {
        release();
        if (m_manager != nullptr) zwp_idle_inhibit_manager_v1_destroy(m_manager);
        if (m_queue != nullptr) wl_event_queue_destroy(m_queue);
        if (m_display != nullptr) wl_display_flush(m_display);
    }

    void* surface() override {
        QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
        QWindow* window = m_window.windowHandle();
        return native != nullptr && window != nullptr ? native->nativeResourceForWindow("surface", window) : nullptr;
    }

    bool inhibit(void* surface) override {
        if (!bound()) return false;
        release();
        m_inhibitor = zwp_idle_inhibit_manager_v1_create_inhibitor(m_manager, static_cast<wl_surface*>(surface));
        // Sent now, not at Qt's next flush: the show may hold a while
        // before anything else is drawn.
        wl_display_flush(m_display);
        return m_inhibitor != nullptr;
    }

    void release() override {
        if (m_inhibitor == nullptr) return;
        zwp_idle_inhibitor_v1_destroy(m_inhibitor);
        m_inhibitor = nullptr;
        wl_display_flush(m_display);
    }

private:
    // Binds the compositor's inhibit manager once; false when it has none.
    bool bound() {
        if (m_asked) return m_manager != nullptr;
        m_asked = true;
        QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
        m_display =
            native != nullptr
                ? static_cast<wl_display*>(native->nativeResourceForIntegration(QByteArrayLiteral("wl_display")))
                : nullptr;
        if (m_display == nullptr) return false;
        m_queue = wl_display_create_queue(m_display);
        auto* display = static_cast<wl_display*>(wl_proxy_create_wrapper(m_display));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(display), m_queue);
        wl_registry* registry = wl_display_get_registry(display);
        wl_proxy_wrapper_destroy(display);
        wl_registry_add_listener(registry, &registry_listener, &m_manager);
        wl_display_roundtrip_queue(m_display, m_queue);
        wl_registry_destroy(registry);
        return m_manager != nullptr;
    }

    QWidget& m_window;
    wl_display* m_display = nullptr;
    wl_event_queue* m_queue = nullptr;
    zwp_idle_inhibit_manager_v1* m_manager = nullptr;
    zwp_idle_inhibitor_v1* m_inhibitor = nullptr;
    bool m_asked = false;
};

}  // namespace

std::unique_ptr<SurfaceInhibitor> wayland_surface_inhibitor(QWidget& window) {
    return std::make_unique<WaylandInhibitor>(window);
}

}  // namespace vimbra
