#include "desktop/screen_awake.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>
#include <QVariantMap>
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "desktop/wayland_idle_inhibit.h"

// After Qt's headers: Xlib's macros (None, Bool, Status) would break them.
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

namespace vimbra {

ScreenAwake::ScreenAwake(std::vector<std::unique_ptr<AwakeWay>> ways, Say say)
    : m_ways(std::move(ways)), m_say(std::move(say)) {
    for (const auto& way : m_ways) way->on_refused([this, way = way.get()] { way_refused(way); });
}

ScreenAwake::~ScreenAwake() { set_state(ShowState::ended); }

void ScreenAwake::set_state(ShowState state) {
    if (state == m_state) return;
    m_state = state;
    if (state != ShowState::holding) {
        if (m_holding != nullptr) m_holding->let_go();
        m_holding = nullptr;
        return;
    }
    take_from(0);
}

void ScreenAwake::way_refused(AwakeWay* way) {
    if (way != m_holding) return;  // let go meanwhile
    m_holding = nullptr;
    auto at = std::find_if(m_ways.begin(), m_ways.end(), [way](const auto& each) { return each.get() == way; });
    take_from(std::size_t(at - m_ways.begin()) + 1);
}

void ScreenAwake::take_from(std::size_t first) {
    for (std::size_t i = first; i < m_ways.size(); ++i) {
        if (m_ways[i]->take()) {
            m_holding = m_ways[i].get();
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

// A screen saver service that has not answered in this time is taken as not
// there, and the next way is tried; nobody waits for it meanwhile.
constexpr int bus_timeout_ms = 5000;
// What the program's end waits at most for its last let-go to be answered:
// a service that does not answer must not keep the program from ending (the
// decode workers get 100 ms more, within the 0.3 s a quit may take).
constexpr int release_timeout_ms = 200;

const QString application_name = QStringLiteral("Vimbra");
const QString reason = QStringLiteral("A show is playing");

// An inhibition a service on the session bus grants, asked for and let go
// without the window's thread ever waiting for the answer. A let-go that
// comes while the take is still on its way lets go of what the answer
// brings.
class BusInhibition : public AwakeWay {
public:
    ~BusInhibition() override {
        // The program is ending: the last let-go must leave before it does.
        if (m_release) m_release->waitForFinished();
    }
    bool take() final {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return false;
        m_wanted = true;
        if (m_taking || m_handle) return true;  // the answer on its way, or held still
        m_taking = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(take_call(), bus_timeout_ms));
        QObject::connect(m_taking.get(), &QDBusPendingCallWatcher::finished, m_taking.get(), [this] { answered(); });
        return true;
    }
    void let_go() final {
        m_wanted = false;
        if (!m_taking) release();
    }

protected:
    virtual QDBusMessage take_call() const = 0;
    // What to hold from the take's answer, none when it is a refusal.
    virtual std::optional<QVariant> handle_of(const QDBusMessage& reply) const = 0;
    virtual QDBusMessage release_call(const QVariant& handle) const = 0;

private:
    void answered() {
        QDBusMessage reply = m_taking->reply();
        m_taking.release()->deleteLater();
        m_handle = reply.type() == QDBusMessage::ReplyMessage ? handle_of(reply) : std::nullopt;
        if (!m_wanted) {
            release();
        } else if (!m_handle) {
            refused();
        }
    }
    void release() {
        if (!m_handle) return;
        QDBusConnection bus = QDBusConnection::sessionBus();
        m_release =
            std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(release_call(*m_handle), release_timeout_ms));
        m_handle.reset();
    }

    bool m_wanted = false;
    std::unique_ptr<QDBusPendingCallWatcher> m_taking;   // the take's answer, while on its way
    std::optional<QVariant> m_handle;                    // what the service granted
    std::unique_ptr<QDBusPendingCallWatcher> m_release;  // the last let-go
};

// org.freedesktop.ScreenSaver: what desktops on X and Wayland alike offer.
class ScreenSaverService final : public BusInhibition {
public:
    void wake() override {
        // Not waited for: the desktop's answer changes nothing the show does.
        QDBusConnection::sessionBus().send(
            QDBusMessage::createMethodCall(service, path, service, QStringLiteral("SimulateUserActivity")));
    }
    std::string name() const override { return "the screen saver service on the session bus"; }

private:
    QDBusMessage take_call() const override {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Inhibit"));
        call << application_name << reason;
        return call;
    }
    std::optional<QVariant> handle_of(const QDBusMessage& reply) const override {
        if (reply.arguments().size() != 1) return std::nullopt;
        return reply.arguments().front();
    }
    QDBusMessage release_call(const QVariant& cookie) const override {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("UnInhibit"));
        call << cookie.toUInt();
        return call;
    }

    const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
    const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");
};

// The desktop portal, which a sandboxed or Wayland desktop may offer
// without the service above.
class PortalInhibit final : public BusInhibition {
public:
    std::string name() const override { return "the desktop portal"; }

private:
    QDBusMessage take_call() const override {
        QDBusMessage call =
            QDBusMessage::createMethodCall(portal, QStringLiteral("/org/freedesktop/portal/desktop"),
                                           QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
        constexpr uint idle = 8;
        call << QString() << idle << QVariantMap{{QStringLiteral("reason"), reason}};
        return call;
    }
    std::optional<QVariant> handle_of(const QDBusMessage& reply) const override {
        if (reply.arguments().size() != 1) return std::nullopt;
        QString request = reply.arguments().front().value<QDBusObjectPath>().path();
        if (request.isEmpty()) return std::nullopt;
        return request;
    }
    QDBusMessage release_call(const QVariant& request) const override {
        return QDBusMessage::createMethodCall(
            portal, request.toString(), QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close"));
    }

    const QString portal = QStringLiteral("org.freedesktop.portal.Desktop");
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
