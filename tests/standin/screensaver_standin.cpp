// A stand-in for a desktop's screen saver service, for the end-to-end tests:
// owns org.freedesktop.ScreenSaver on the bus at ADDRESS (or, with
// `portal`, the desktop portal's org.freedesktop.portal.Desktop and its
// inhibition alone) and writes each call it gets to RECORD, one line each
// ("ready" first, once the name is owned). Runs until it is killed.
//
// With `slow`, the service answers Inhibit 3 s late, and records "answered
// COOKIE" as it does.
//
// Usage: screensaver_standin ADDRESS RECORD [portal|slow]

#include <cstdio>
#include <string_view>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QFile>
#include <QTimer>

namespace {

// Each call's interface must equal this name to reach the ScreenSaver handler.
const QString service = QStringLiteral("org.freedesktop.ScreenSaver");

// Answers Inhibit (two arguments), SimulateUserActivity (none) and UnInhibit (one), writing a line
// for each. A message with another interface, member or argument count is left unanswered.
class ScreenSaver final : public QDBusVirtualObject {
public:
    ScreenSaver(QDBusConnection bus, QFile& record, bool slow) : m_bus(bus), m_record(record), m_slow(slow) {}

    // Empty introspection: callers must already know the methods.
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        if (message.interface() != service) return false;
        const QList<QVariant> arguments = message.arguments();
        if (message.member() == QStringLiteral("Inhibit") && arguments.size() == 2) {
            // The first cookie is 1, and each Inhibit gets the next.
            ++m_cookie;
            write(QStringLiteral("Inhibit %1 %2").arg(arguments[0].toString()).arg(m_cookie));
            QDBusMessage reply = message.createReply(QVariant::fromValue(m_cookie));
            if (!m_slow) {
                m_bus.send(reply);
                return true;
            }
            // Marks the reply as delayed so none is sent when this returns. The timer captures the
            // cookie by value because m_cookie may move on before it fires 3000 ms later.
            message.setDelayedReply(true);
            QTimer::singleShot(3000, [this, reply, cookie = m_cookie] {
                m_bus.send(reply);
                write(QStringLiteral("answered %1").arg(cookie));
            });
            return true;
        }
        if (message.member() == QStringLiteral("SimulateUserActivity") && arguments.isEmpty()) {
            write(QStringLiteral("SimulateUserActivity"));
            m_bus.send(message.createReply());
            return true;
        }
        if (message.member() == QStringLiteral("UnInhibit") && arguments.size() == 1) {
            // The cookie is recorded as received, so a test can match it with the one its Inhibit
            // line was given.
            write(QStringLiteral("UnInhibit %1").arg(arguments[0].toUInt()));
            m_bus.send(message.createReply());
            return true;
        }
        return false;
    }

    // Flushes each line so a test reading the record file sees it at once.
    void write(const QString& line) {
        m_record.write((line + '\n').toUtf8());
        m_record.flush();
    }

private:
    QDBusConnection m_bus;
    QFile& m_record;
    bool m_slow;
    uint m_cookie = 0;
};

const QString portal_service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portal_path = QStringLiteral("/org/freedesktop/portal/desktop");

// The portal: Inhibit answers with a request's path, and the request's
// Close lets the inhibition go.
class Portal final : public QDBusVirtualObject {
public:
    // Writes through the ScreenSaver's write, so both objects share one record file.
    Portal(QDBusConnection bus, ScreenSaver& record) : m_bus(bus), m_record(record) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        const QList<QVariant> arguments = message.arguments();
        if (message.interface() == QStringLiteral("org.freedesktop.portal.Inhibit") &&
            message.member() == QStringLiteral("Inhibit") && arguments.size() == 3) {
            // Each Inhibit gets a new request path ending vimbra1, vimbra2 and so on; a later
            // Close on that path is recorded with it.
            QString request = portal_path + QStringLiteral("/request/1/vimbra%1").arg(++m_requests);
            // The recorded line reads "Inhibit flags F reason R -> PATH", with F from the second
            // argument and R from the options map's "reason".
            QVariantMap options = qdbus_cast<QVariantMap>(arguments[2]);
            m_record.write(QStringLiteral("Inhibit flags %1 reason %2 -> %3")
                               .arg(arguments[1].toUInt())
                               .arg(options.value(QStringLiteral("reason")).toString(), request));
            m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            return true;
        }
        if (message.interface() == QStringLiteral("org.freedesktop.portal.Request") &&
            message.member() == QStringLiteral("Close")) {
            m_record.write(QStringLiteral("Close ") + message.path());
            m_bus.send(message.createReply());
            return true;
        }
        return false;
    }

private:
    QDBusConnection m_bus;
    ScreenSaver& m_record;
    int m_requests = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // A third argument other than portal or slow, or any other count, is a usage error returning
    // 2.
    bool portal = argc == 4 && std::string_view(argv[3]) == "portal";
    bool slow = argc == 4 && std::string_view(argv[3]) == "slow";
    if (argc != 3 && !portal && !slow) {
        std::fprintf(stderr, "usage: screensaver_standin ADDRESS RECORD [portal|slow]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), QStringLiteral("standin"));
    QFile record(QString::fromLocal8Bit(argv[2]));
    // Returns 1 when the bus cannot be reached or the record cannot be opened; each run truncates
    // the record.
    if (!bus.isConnected() || !record.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
    ScreenSaver saver(bus, record, slow);
    Portal desktop(bus, saver);
    // Only one object is registered. In portal mode the portal is registered with SubPath so that
    // request paths below portal_path reach it; the saver is still built because the portal writes
    // through it.
    bool registered = portal ? bus.registerVirtualObject(portal_path, &desktop, QDBusConnection::SubPath) &&
                                   bus.registerService(portal_service)
                             : bus.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver) &&
                                   bus.registerService(service);
    if (!registered) return 1;
    // Written only after the name is owned, so a test that sees "ready" knows its calls will reach
    // this process.
    saver.write(QStringLiteral("ready"));
    return app.exec();
}
