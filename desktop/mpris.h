#pragma once
// Remote control the desktop's way: the player as an MPRIS media player on
// the session bus, for the keyboard's media keys, the desktop's media
// controls, a phone paired with the desktop and playerctl.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <string>

#include "desktop/remote_show.h"

namespace vimbra {

// The absolute file:// URL of a picture's name as the picture loader opens
// it, a relative name taken from `folder`. Every byte but the URL's
// unreserved characters and '/' is percent-encoded, so any name, UTF-8 or
// not, makes a valid URL of the very bytes the file system was given.
QString file_url(const std::string& name, const std::string& folder);

// The track id published before the first picture: MPRIS's own "no track".
inline constexpr const char* no_track_id = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// The player on the bus. It acts only through RemoteShow::command(), as the keys
// do, so a call does what the key does and is refused where the key is
// (during a step, behind the message box, after the end). Nothing a caller
// sends is opened or passed on.
class Mpris : public QObject {
public:
    // Reads what it publishes from `show`, and from `can_go_back` whether
    // the show can go back to a picture before this one.
    Mpris(RemoteShow& show, std::function<bool()> can_go_back);
    ~Mpris() override;
    Mpris(const Mpris&) = delete;
    Mpris& operator=(const Mpris&) = delete;

    // Claims org.mpris.MediaPlayer2.vimbra.instance<PID> on the session bus
    // DBUS_SESSION_BUS_ADDRESS names. False, and nothing said, when it names
    // none (no bus is ever started to make one) or the bus cannot be
    // reached or gives no name.
    bool start();
    // The name claimed; empty until start() has claimed one.
    const QString& service() const { return m_service; }

    // What the bus reads.
    QString playback_status() const;  // Playing, Paused, or Stopped once the show is over
    QVariantMap metadata() const;
    qint64 position() const;  // microseconds into the hold; 0 without one
    bool can_go_next() const;
    bool can_go_previous() const;
    bool full_screen() const;

    // What the bus asks.
    void command(KeyCommand command) { m_show.command(command); }
    // False, doing nothing, where back cannot go.
    bool previous();
    void set_full_screen(bool full_screen);
    void raise();
    // Answers a call with an error: what it asks cannot be done.
    void refuse(const QDBusMessage& call, const QString& why);

private:
    // Sends PropertiesChanged for what changed since it was last sent.
    void publish();
    void publish(const QString& interface, const QVariantMap& now, QVariantMap& published);
    QVariantMap root_properties() const;
    QVariantMap player_properties() const;

    RemoteShow& m_show;
    std::function<bool()> m_can_go_back;
    std::string m_folder;  // the working folder, as relative names are opened from it
    QDBusConnection m_bus;
    QString m_service;
    QVariantMap m_root_published, m_player_published;
};

}  // namespace vimbra
