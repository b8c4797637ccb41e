// The player on the session bus as an MPRIS 2 media player, so that media
// keys, the desktop's sound menu and tools such as playerctl control it:
// bus name org.mpris.MediaPlayer2.eqplayer, object /org/mpris/MediaPlayer2,
// interfaces org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class Player;
class QDBusMessage;
class QWidget;

// The first player's bus name (later ones add ".instance" and their pid).
inline constexpr char MprisBusName[] = "org.mpris.MediaPlayer2.eqplayer";

// Whether the desktop runs a session bus: named in the environment, or the
// per-user bus socket. Without one, connecting would have libdbus launch a
// private bus for the X display, which nothing of the desktop listens to.
bool SessionBusRunning();

class MprisService : public QObject {
    Q_OBJECT

public:
    // Puts the player on the session bus; Raise and Quit act on the window,
    // which the service goes with. Without a session bus (or if the bus
    // refuses) nothing happens and nothing is said: the player runs as it
    // would without it.
    MprisService(Player &player, QWidget *window);
    ~MprisService() override;

    // The bus name taken, empty when the player is not on the bus. A second
    // player takes org.mpris.MediaPlayer2.eqplayer.instance<pid>.
    QString BusName() const { return Name; }

    Player &Playback() const { return ThePlayer; }
    QWidget *Window() const { return TheWindow; }
    // The object path that names the current file, or the "no track" path.
    QDBusObjectPath TrackId() const;

    // Sends PropertiesChanged for what differs from the last report.
    void ReportChanges();

private:
    // The Player interface's properties that PropertiesChanged tells of.
    QVariantMap ReportedProperties() const;

    Player &ThePlayer;
    QWidget *TheWindow;
    QString Name;
    QVariantMap LastReported;
};

// org.mpris.MediaPlayer2
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

public:
    explicit MprisRootAdaptor(MprisService *service);

    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return QStringLiteral("eqplayer"); }
    QString DesktopEntry() const { return QStringLiteral("eqplayer"); }
    QStringList SupportedUriSchemes() const { return {QStringLiteral("file")}; }
    QStringList SupportedMimeTypes() const;

public slots:
    void Quit();
    void Raise();

private:
    MprisService *Service;
};

// org.mpris.MediaPlayer2.Player
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate)
    Q_PROPERTY(double MinimumRate READ MinimumRate)
    Q_PROPERTY(double MaximumRate READ MaximumRate)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(bool CanGoNext READ No)
    Q_PROPERTY(bool CanGoPrevious READ No)
    Q_PROPERTY(bool CanPlay READ Yes)
    Q_PROPERTY(bool CanPause READ Yes)
    Q_PROPERTY(bool CanSeek READ Yes)
    Q_PROPERTY(bool CanControl READ Yes)

public:
    explicit MprisPlayerAdaptor(MprisService *service);

    QString PlaybackStatus() const;
    // The playback rate over the file's own rate, and the pitch control's
    // range over the same rate.
    double Rate() const;
    double MinimumRate() const;
    double MaximumRate() const;
    // The output volume, 0.0 to 1.0, linear.
    double Volume() const;
    void SetVolume(double volume);
    QVariantMap Metadata() const;
    qlonglong Position() const;
    bool Yes() const { return true; }
    bool No() const { return false; }

public slots:
    void Next() {}
    void Previous() {}
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong Offset);
    void SetPosition(const QDBusObjectPath &TrackId, qlonglong Position);
    // Opens a file:// URI as "Open File" would, but shows no box: a file
    // that cannot be played is answered with a D-Bus error whose message is
    // the box's text (org.freedesktop.DBus.Error.Failed); a URI that names no
    // local file (or whose path holds a NUL) with InvalidArgs, and nothing
    // changes.
    void OpenUri(const QString &Uri, const QDBusMessage &message);

signals:
    void Seeked(qlonglong Position);

private:
    MprisService *Service;
};
