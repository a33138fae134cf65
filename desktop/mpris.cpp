/*
 * Exposes the show on the D-Bus session bus as an MPRIS media player. Two adaptors, MprisRoot and
 * MprisPlayer, turn property reads and method calls into calls on Mpris, which reads the
 * RemoteShow and sends it key commands. Nothing is reachable until start() has registered the
 * object and a service name. After that, each change the show reports is compared with the last
 * values sent, and only the differences go out as a PropertiesChanged signal.
 */
#include "desktop/mpris.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>
#include <cerrno>
#include <vector>

#include "engine/host.h"

namespace vimbra {
namespace {

// Both adaptors are exported at this path, and every PropertiesChanged signal is sent from it.
const QString object_path = QStringLiteral("/org/mpris/MediaPlayer2");
const QString root_interface = QStringLiteral("org.mpris.MediaPlayer2");
const QString player_interface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// Starts with 4096 bytes and doubles the buffer while getcwd reports ERANGE. Any other failure
// gives "/". The result turns relative picture names into absolute file URLs.
std::string working_folder() {
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return "/";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

}  // namespace

// org.mpris.MediaPlayer2: the application.
class MprisRoot : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktop_entry)
    Q_PROPERTY(bool CanQuit READ yes)
    Q_PROPERTY(bool CanRaise READ yes)
    Q_PROPERTY(bool CanSetFullscreen READ yes)
    Q_PROPERTY(bool Fullscreen READ full_screen WRITE set_full_screen)
    Q_PROPERTY(bool HasTrackList READ no)
    // Nothing a caller names is ever opened.
    Q_PROPERTY(QStringList SupportedUriSchemes READ none)
    Q_PROPERTY(QStringList SupportedMimeTypes READ none)

public:
    // The adaptor is a child of the Mpris object, so Qt deletes it along with that object, and the
    // reference stays valid for the adaptor's whole life.
    MprisRoot(Mpris* mpris) : QDBusAbstractAdaptor(mpris), m_mpris(*mpris) {}

    QString identity() const { return QString::fromLatin1(application_title); }
    QString desktop_entry() const { return QStringLiteral("vimbra"); }
    bool yes() const { return true; }
    bool no() const { return false; }
    QStringList none() const { return {}; }
    bool full_screen() const { return m_mpris.full_screen(); }
    void set_full_screen(bool full_screen) { m_mpris.set_full_screen(full_screen); }

public slots:
    void Raise() { m_mpris.raise(); }
    void Quit() { m_mpris.command(KeyCommand::quit); }

private:
    Mpris& m_mpris;
};

// org.mpris.MediaPlayer2.Player: the show.
class MprisPlayer : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playback_status)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double Rate READ one)
    Q_PROPERTY(double MinimumRate READ one)
    Q_PROPERTY(double MaximumRate READ one)
    // The player has no volume of its own to set.
    Q_PROPERTY(double Volume READ one)
    Q_PROPERTY(bool CanGoNext READ can_go_next)
    Q_PROPERTY(bool CanGoPrevious READ can_go_previous)
    Q_PROPERTY(bool CanPlay READ can_play)
    Q_PROPERTY(bool CanPause READ can_play)
    Q_PROPERTY(bool CanSeek READ no)
    Q_PROPERTY(bool CanControl READ yes)

public:
    MprisPlayer(Mpris* mpris) : QDBusAbstractAdaptor(mpris), m_mpris(*mpris) {}

    QString playback_status() const { return m_mpris.playback_status(); }
    QVariantMap metadata() const { return m_mpris.metadata(); }
    qlonglong position() const { return m_mpris.position(); }
    double one() const { return 1.0; }
    bool can_go_next() const { return m_mpris.can_go_next(); }
    bool can_go_previous() const { return m_mpris.can_go_previous(); }
    // CanPlay and CanPause follow CanGoNext, so all three turn false together once the show is
    // ending.
    bool can_play() const { return m_mpris.can_go_next(); }
    bool yes() const { return true; }
    bool no() const { return false; }

public slots:
    void Next() { m_mpris.command(KeyCommand::next); }
    // Taking the QDBusMessage lets the slot answer with a D-Bus error instead of an empty reply
    // when there is no earlier picture.
    void Previous(const QDBusMessage& call) {
        if (!m_mpris.previous()) m_mpris.refuse(call, QStringLiteral("there is no picture to go back to"));
    }
    void Pause() { m_mpris.command(KeyCommand::pause_only); }
    void PlayPause() { m_mpris.command(KeyCommand::pause); }
    void Play() { m_mpris.command(KeyCommand::play); }
    void Stop() { m_mpris.command(KeyCommand::quit); }
    // A picture's hold has no place to seek to (CanSeek is false).
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    // Always refused, whatever the URI.
    void OpenUri(const QString&, const QDBusMessage& call) {
        m_mpris.refuse(call, QStringLiteral("the player opens no files but its script's"));
    }

signals:
    void Seeked(qlonglong Position);

private:
    Mpris& m_mpris;
};

QString file_url(const std::string& name, const std::string& folder) {
    QByteArray path = QByteArray::fromStdString(name);
    if (!path.startsWith('/')) {
        path.prepend(QByteArray::fromStdString(folder.ends_with('/') ? folder : folder + '/'));
    }
    return QStringLiteral("file://") + QString::fromLatin1(path.toPercentEncoding("/"));
}

// m_bus begins as a connection made from an empty name, and only a successful start() replaces it.
// The adaptors are created here but answer nothing until start() exports the object.
Mpris::Mpris(RemoteShow& show, std::function<bool()> can_go_back)
    : m_show(show), m_can_go_back(std::move(can_go_back)), m_folder(working_folder()), m_bus(QString()) {
    new MprisRoot(this);
    new MprisPlayer(this);
}

// m_service is set only when start() succeeded, so only then are there a change handler and an
// object to undo. Clearing the handler keeps the show from calling publish() on a destroyed
// object.
Mpris::~Mpris() {
    if (!m_service.isEmpty()) {
        m_show.set_change_handler(nullptr);
        m_bus.unregisterObject(object_path);
    }
}

// On any failing step it returns false and leaves nothing registered. The object is registered
// before the service name, and if the name fails the object is unregistered again.
bool Mpris::start() {
    // Without an address libdbus would start a bus of its own.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    if (!bus.registerObject(object_path, this, QDBusConnection::ExportAdaptors)) return false;
    // Each player its own name, so two shows at once are told apart.
    QString service =
        QStringLiteral("org.mpris.MediaPlayer2.vimbra.instance%1").arg(QCoreApplication::applicationPid());
    if (!bus.registerService(service)) {
        bus.unregisterObject(object_path);
        return false;
    }
    m_bus = bus;
    m_service = service;
    // What a client reads now is what it knows: only changes from here on
    // are sent.
    m_root_published = root_properties();
    m_player_published = player_properties();
    m_show.set_change_handler([this] { publish(); });
    return true;
}

QString Mpris::playback_status() const {
    if (m_show.ending()) return QStringLiteral("Stopped");
    return m_show.paused() ? QStringLiteral("Paused") : QStringLiteral("Playing");
}

QVariantMap Mpris::metadata() const {
    const ShownPicture& shown = m_show.shown_picture();
    QVariantMap metadata;
    if (shown.line == 0) {
        metadata.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(no_track_id)));
        return metadata;
    }
    metadata.insert(QStringLiteral("mpris:trackid"),
                    QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/vimbra/line/%1").arg(shown.line))));
    metadata.insert(QStringLiteral("xesam:title"), m_show.shown_title());
    QString url = file_url(shown.path, m_folder);
    metadata.insert(QStringLiteral("xesam:url"), url);
    metadata.insert(QStringLiteral("mpris:artUrl"), url);
    // The hold is given in milliseconds and MPRIS wants microseconds: 2500 ms becomes 2500000.
    // Without a positive hold there is no length.
    if (shown.hold_ms > 0) metadata.insert(QStringLiteral("mpris:length"), qlonglong(shown.hold_ms) * 1000);
    return metadata;
}

// The elapsed hold is hold minus remaining, clamped at zero and given in microseconds. For
// example, hold 3000 and remaining 1200 give 1800000. Without a positive hold, or with a negative
// remaining time, the position is 0.
qint64 Mpris::position() const {
    int hold = m_show.shown_picture().hold_ms, remaining = m_show.hold_remaining();
    if (hold <= 0 || remaining < 0) return 0;
    return qint64(std::max(0, hold - remaining)) * 1000;
}

bool Mpris::can_go_next() const { return !m_show.ending(); }

bool Mpris::can_go_previous() const { return !m_show.ending() && m_can_go_back(); }

bool Mpris::full_screen() const { return m_show.full_screen(); }

bool Mpris::previous() {
    if (!can_go_previous()) return false;
    m_show.command(KeyCommand::back);
    return true;
}

// A delayed reply stops Qt from answering the call itself when the slot returns, so the
// NotSupported error sent here is the caller's only reply.
void Mpris::refuse(const QDBusMessage& call, const QString& why) {
    call.setDelayedReply(true);
    m_bus.send(call.createErrorReply(QDBusError::NotSupported, why));
}

// The show has only a toggle command, so it is sent only when the requested state differs from the
// current one. Otherwise a repeated request would flip the window back.
void Mpris::set_full_screen(bool full_screen) {
    if (full_screen != this->full_screen()) m_show.command(KeyCommand::toggle_full_screen);
}

void Mpris::raise() { m_show.raise(); }

QVariantMap Mpris::root_properties() const { return {{QStringLiteral("Fullscreen"), full_screen()}}; }

QVariantMap Mpris::player_properties() const {
    bool can_go_on = can_go_next();
    return {{QStringLiteral("PlaybackStatus"), playback_status()},
            {QStringLiteral("Metadata"), metadata()},
            {QStringLiteral("CanGoNext"), can_go_on},
            {QStringLiteral("CanGoPrevious"), can_go_previous()},
            {QStringLiteral("CanPlay"), can_go_on},
            {QStringLiteral("CanPause"), can_go_on}};
}

void Mpris::publish() {
    publish(root_interface, root_properties(), m_root_published);
    publish(player_interface, player_properties(), m_player_published);
}

// A key that was never published reads back as an invalid QVariant, so it counts as changed. When
// anything differs, the whole snapshot replaces the published one. The signal carries the
// interface name, the changed values and an empty list of invalidated properties.
void Mpris::publish(const QString& interface, const QVariantMap& now, QVariantMap& published) {
    QVariantMap changed;
    for (auto it = now.begin(); it != now.end(); ++it) {
        if (published.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
    }
    if (changed.isEmpty()) return;
    published = now;
    QDBusMessage signal = QDBusMessage::createSignal(object_path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << interface << changed << QStringList();
    m_bus.send(signal);
}

}  // namespace vimbra

#include "mpris.moc"
