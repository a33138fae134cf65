// A stand-in for a desktop's screen saver service, for the end-to-end tests:
// owns org.freedesktop.ScreenSaver on the bus at ADDRESS and writes each
// call it gets to RECORD, one line each ("ready" first, once the name is
// owned). Runs until it is killed.
//
// Usage: screensaver_standin ADDRESS RECORD

#include <cstdio>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>

namespace {

const QString service = QStringLiteral("org.freedesktop.ScreenSaver");

class ScreenSaver final : public QDBusVirtualObject {
public:
    ScreenSaver(QDBusConnection bus, QFile& record) : m_bus(bus), m_record(record) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        if (message.interface() != service) return false;
        const QList<QVariant> arguments = message.arguments();
        if (message.member() == QStringLiteral("Inhibit") && arguments.size() == 2) {
            ++m_cookie;
            write(QStringLiteral("Inhibit %1 %2").arg(arguments[0].toString()).arg(m_cookie));
            m_bus.send(message.createReply(QVariant::fromValue(m_cookie)));
            return true;
        }
        if (message.member() == QStringLiteral("UnInhibit") && arguments.size() == 1) {
            write(QStringLiteral("UnInhibit %1").arg(arguments[0].toUInt()));
            m_bus.send(message.createReply());
            return true;
        }
        return false;
    }

    void write(const QString& line) {
        m_record.write((line + '\n').toUtf8());
        m_record.flush();
    }

private:
    QDBusConnection m_bus;
    QFile& m_record;
    uint m_cookie = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: screensaver_standin ADDRESS RECORD\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), QStringLiteral("standin"));
    QFile record(QString::fromLocal8Bit(argv[2]));
    if (!bus.isConnected() || !record.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
    ScreenSaver saver(bus, record);
    if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver) ||
        !bus.registerService(service)) {
        return 1;
    }
    saver.write(QStringLiteral("ready"));
    return app.exec();
}
