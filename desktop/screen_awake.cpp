#include "desktop/screen_awake.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QGuiApplication>
#include <QVariantMap>
#include <cstdlib>

#include "desktop/wayland_idle_inhibit.h"

// After Qt's headers: Xlib's macros (None, Bool, Status) would break them.
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

namespace vimbra {

ScreenAwake::ScreenAwake(std::vector<std::unique_ptr<AwakeWay>> ways, Say say)
    : m_ways(std::move(ways)), m_say(std::move(say)) {}

ScreenAwake::~ScreenAwake() { set_state(ShowState::ended); }

void ScreenAwake::set_state(ShowState state) {
    if (state == m_state) return;
    m_state = state;
    if (state != ShowState::holding) {
        if (m_holding != nullptr) m_holding->let_go();
        m_holding = nullptr;
        return;
    }
    for (const auto& way : m_ways) {
        if (way->take()) {
            m_holding = way.get();
            m_holding->wake();
            return;
        }
    }
    if (m_said) return;
    m_said = true;
    std::string tried;
    for (const auto& way : m_ways) tried += (tried.empty() ? "" : ", ") + way->name();
    m_say("found no way to keep the screen awake" + (tried.empty() ? std::string() : " (tried " + tried + ")") +
          ": the screen saver may start during the show");
}

namespace {

// A screen saver service that does not answer in this time is taken as not
// there: the show waits for it between two pictures.
constexpr int bus_timeout_ms = 1000;

const QString application_name = QStringLiteral("Vimbra");
const QString reason = QStringLiteral("A show is playing");

bool reply_ok(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1;
}

// org.freedesktop.ScreenSaver: what desktops on X and Wayland alike offer.
class ScreenSaverService final : public AwakeWay {
public:
    bool take() override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return false;
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Inhibit"));
        call << application_name << reason;
        QDBusMessage reply = bus.call(call, QDBus::Block, bus_timeout_ms);
        if (!reply_ok(reply)) return false;
        m_cookie = reply.arguments().front().toUInt();
        return true;
    }
    void wake() override {
        // Not waited for: the desktop's answer changes nothing the show does.
        QDBusConnection::sessionBus().send(
            QDBusMessage::createMethodCall(service, path, service, QStringLiteral("SimulateUserActivity")));
    }
    void let_go() override {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("UnInhibit"));
        call << m_cookie;
        // Waited for, so that it is sent before the program ends.
        QDBusConnection::sessionBus().call(call, QDBus::Block, bus_timeout_ms);
    }
    std::string name() const override { return "the screen saver service on the session bus"; }

private:
    const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
    const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");
    uint m_cookie = 0;
};

// The desktop portal, which a sandboxed or Wayland desktop may offer
// without the service above.
class PortalInhibit final : public AwakeWay {
public:
    bool take() override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return false;
        QDBusMessage call =
            QDBusMessage::createMethodCall(portal, QStringLiteral("/org/freedesktop/portal/desktop"),
                                           QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
        constexpr uint idle = 8;
        call << QString() << idle << QVariantMap{{QStringLiteral("reason"), reason}};
        QDBusMessage reply = bus.call(call, QDBus::Block, bus_timeout_ms);
        if (!reply_ok(reply)) return false;
        m_request = reply.arguments().front().value<QDBusObjectPath>().path();
        return !m_request.isEmpty();
    }
    void let_go() override {
        QDBusMessage call = QDBusMessage::createMethodCall(
            portal, m_request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close"));
        QDBusConnection::sessionBus().call(call, QDBus::Block, bus_timeout_ms);
    }
    std::string name() const override { return "the desktop portal"; }

private:
    const QString portal = QStringLiteral("org.freedesktop.portal.Desktop");
    QString m_request;
};

// The X server's own screen saver, for a screen without a desktop. Its
// suspension also holds the server's power saving (DPMS) timer, and the
// server ends it when the player's connection closes, killed or not: no
// server-wide setting is changed that would outlive the player.
class XServerSaver final : public AwakeWay {
public:
    bool take() override {
        Display* display = x_display();
        int event_base = 0, error_base = 0;
        if (display == nullptr || !XScreenSaverQueryExtension(display, &event_base, &error_base)) return false;
        XScreenSaverSuspend(display, True);
        XFlush(display);
        return true;
    }
    void wake() override {
        Display* display = x_display();
        if (display == nullptr) return;
        // A suspension keeps a saver that is already on, on.
        XForceScreenSaver(display, ScreenSaverReset);
        int event_base = 0, error_base = 0;
        CARD16 level = 0;
        BOOL enabled = False;
        // Forcing a level where DPMS is off is an X error, which ends the program.
        if (DPMSQueryExtension(display, &event_base, &error_base) && DPMSCapable(display) &&
            DPMSInfo(display, &level, &enabled) && enabled && level != DPMSModeOn) {
            DPMSForceLevel(display, DPMSModeOn);
        }
        XFlush(display);
    }
    void let_go() override {
        Display* display = x_display();
        if (display == nullptr) return;
        XScreenSaverSuspend(display, False);
        XFlush(display);
    }
    std::string name() const override { return "the X server's screen saver"; }

private:
    static Display* x_display() {
        auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        return x11 != nullptr ? x11->display() : nullptr;
    }
};

}  // namespace

std::vector<std::unique_ptr<AwakeWay>> desktop_awake_ways(QWidget& window) {
    std::vector<std::unique_ptr<AwakeWay>> ways;
    // Without an address libdbus would start a bus of its own.
    // On the main thread, as the show starts: nothing sets the environment
    // after start-up.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");  // NOLINT(concurrency-mt-unsafe)
    if (bus != nullptr && *bus != '\0') {
        ways.push_back(std::make_unique<ScreenSaverService>());
        ways.push_back(std::make_unique<PortalInhibit>());
    }
    if (QGuiApplication::platformName() == QStringLiteral("wayland")) {
        ways.push_back(std::make_unique<IdleInhibitWay>(window, wayland_surface_inhibitor(window)));
    } else {
        ways.push_back(std::make_unique<XServerSaver>());
    }
    return ways;
}

}  // namespace vimbra
