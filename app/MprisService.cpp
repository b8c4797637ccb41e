/*
 * Puts a Player on the session bus as an MPRIS 2 media player. The service registers the object
 * path, exports the two adaptors it owns as children, and takes the first free bus name. The
 * adaptors turn each bus call or property read into a call on the Player through Playback().
 * Notices run the other way: the Player's change signals reach ReportChanges, which sends only
 * what differs from the last report, while Seeked is forwarded by the player adaptor. If any
 * registration step fails, the service stays off the bus with an empty name.
 */
#include "MprisService.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QFileInfo>
#include <QUrl>
#include <QWidget>

#include <algorithm>

#include <unistd.h>

#include "LocalFileUrl.h"
#include "Player.h"

namespace {

const QString ObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString BaseName = QString::fromLatin1(MprisBusName);
const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

QString StatusText(Transport::State state) {
    switch (state) {
    case Transport::State::Playing:
        return QStringLiteral("Playing");
    case Transport::State::Paused:
        return QStringLiteral("Paused");
    case Transport::State::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

// Builds the Metadata map. It always holds the track id; with no open track (Number 0) it holds
// nothing else. Otherwise it adds the length when positive, the title (falling back to the file
// name), the artist as a one-item list and the album only when set, and the file's URL.
QVariantMap MetadataOf(const Player &player, const QDBusObjectPath &trackId) {
    QVariantMap data;
    data.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(trackId));
    const Player::TrackInfo &track = player.Track();
    if (track.Number == 0)
        return data;
    const qint64 length = player.LengthMicros();
    if (length > 0)
        data.insert(QStringLiteral("mpris:length"), qlonglong(length));
    const Transport::Tags &tags = track.Tags;
    data.insert(QStringLiteral("xesam:title"),
                tags.Title.isEmpty() ? QFileInfo(track.Path).fileName() : tags.Title);
    if (!tags.Artist.isEmpty())
        data.insert(QStringLiteral("xesam:artist"), QStringList{tags.Artist});
    if (!tags.Album.isEmpty())
        data.insert(QStringLiteral("xesam:album"), tags.Album);
    data.insert(QStringLiteral("xesam:url"), QUrl::fromLocalFile(track.Path).toString(QUrl::FullyEncoded));
    return data;
}

} // namespace

// True if DBUS_SESSION_BUS_ADDRESS is set and non-empty, otherwise if $XDG_RUNTIME_DIR/bus exists;
// an empty runtime dir counts as no bus.
bool SessionBusRunning() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

// ------------------------------------------------------------------ service

MprisService::MprisService(Player &player, QWidget *window)
    : QObject(window), ThePlayer(player), TheWindow(window) {
    if (!SessionBusRunning())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Both adaptors are created as children before registration, so the object has both interfaces
    // to export with ExportAdaptors.
    new MprisRootAdaptor(this);
    auto *adaptor = new MprisPlayerAdaptor(this);
    if (!bus.registerObject(ObjectPath, this, QDBusConnection::ExportAdaptors))
        return;
    // Tries the plain name first, then one made unique by this process's pid, so a second running
    // player still gets a name; the first name that registers is kept.
    for (const QString &name :
         {BaseName, BaseName + QStringLiteral(".instance") + QString::number(::getpid())}) {
        if (bus.registerService(name)) {
            Name = name;
            break;
        }
    }
    // Without a name the object path is taken back, so nothing stays registered and the empty Name
    // tells the destructor there is nothing to undo.
    if (Name.isEmpty()) {
        bus.unregisterObject(ObjectPath);
        return;
    }

    // The baseline is taken before the signals are connected, so the first report covers only
    // changes since construction.
    LastReported = ReportedProperties();
    // All four signals lead to the same full comparison, so a signal that changed nothing sends no
    // message.
    for (auto change : {&Player::PlaybackChanged, &Player::TrackChanged, &Player::RateChanged,
                        &Player::VolumeChanged})
        connect(&ThePlayer, change, this, &MprisService::ReportChanges);
    // Forwarded as the adaptor's own bus signal, converting the player's int64_t to qlonglong.
    connect(&ThePlayer, &Player::Seeked, adaptor,
            [adaptor](int64_t micros) { emit adaptor->Seeked(qlonglong(micros)); });
}

// Only a service that took a name registered anything; it gives up the name before the object
// path.
MprisService::~MprisService() {
    if (Name.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(Name);
    bus.unregisterObject(ObjectPath);
}

// Ids come from the player's count of opened files, so reopening the same file gives a new id: the
// third file opened is /eqplayer/track/3. Number 0 means no track.
QDBusObjectPath MprisService::TrackId() const {
    const int number = ThePlayer.Track().Number;
    if (number == 0)
        return QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    return QDBusObjectPath(QStringLiteral("/eqplayer/track/%1").arg(number));
}

// Position is not in this map, so its steady change never causes a notice; jumps are told by
// Seeked instead.
QVariantMap MprisService::ReportedProperties() const {
    return {
        {QStringLiteral("PlaybackStatus"), StatusText(ThePlayer.PlaybackState())},
        {QStringLiteral("Metadata"), MetadataOf(ThePlayer, TrackId())},
        {QStringLiteral("Rate"), ThePlayer.Rate()},
        {QStringLiteral("MinimumRate"), ThePlayer.MinimumRate()},
        {QStringLiteral("MaximumRate"), ThePlayer.MaximumRate()},
        {QStringLiteral("Volume"), ThePlayer.Volume()},
    };
}

void MprisService::ReportChanges() {
    const QVariantMap now = ReportedProperties();
    QVariantMap changed;
    // A key counts as changed when it differs from the last report, or is missing from it. For
    // example, a change of Volume alone from 0.5 to 0.7 sends a map holding just Volume.
    for (auto it = now.begin(); it != now.end(); ++it)
        if (LastReported.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    if (changed.isEmpty())
        return;
    // The baseline moves only when something is sent.
    LastReported = now;
    QDBusMessage signal = QDBusMessage::createSignal(
        ObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    // PropertiesChanged takes the interface name, the changed values and an empty list of
    // invalidated names.
    signal << PlayerInterface << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

// ---------------------------------------------------- org.mpris.MediaPlayer2

MprisRootAdaptor::MprisRootAdaptor(MprisService *service)
    : QDBusAbstractAdaptor(service), Service(service) {
}

QStringList MprisRootAdaptor::SupportedMimeTypes() const {
    return {QStringLiteral("audio/mpeg"),         QStringLiteral("audio/x-wav"),
            QStringLiteral("audio/wav"),          QStringLiteral("audio/x-aiff"),
            QStringLiteral("audio/aiff"),         QStringLiteral("audio/flac"),
            QStringLiteral("audio/x-flac"),       QStringLiteral("audio/ogg"),
            QStringLiteral("audio/x-vorbis+ogg"), QStringLiteral("audio/opus"),
            QStringLiteral("audio/x-opus+ogg"),   QStringLiteral("audio/x-mod"),
            QStringLiteral("audio/x-xm"),         QStringLiteral("audio/x-s3m"),
            QStringLiteral("audio/x-it"),         QStringLiteral("audio/x-mo3"),
            QStringLiteral("audio/x-aifc"),       QStringLiteral("audio/mp2"),
            QStringLiteral("audio/x-w64"),        QStringLiteral("audio/x-rf64"),
            QStringLiteral("audio/x-caf"),        QStringLiteral("audio/basic"),
            QStringLiteral("audio/x-voc")};
}

// Quit closes the window rather than ending the process itself.
void MprisRootAdaptor::Quit() { Service->Window()->close(); }

void MprisRootAdaptor::Raise() {
    QWidget *window = Service->Window();
    window->showNormal();
    window->raise();
    window->activateWindow();
}

// --------------------------------------------- org.mpris.MediaPlayer2.Player

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService *service)
    : QDBusAbstractAdaptor(service), Service(service) {
}

QString MprisPlayerAdaptor::PlaybackStatus() const {
    return StatusText(Service->Playback().PlaybackState());
}

double MprisPlayerAdaptor::Rate() const { return Service->Playback().Rate(); }
double MprisPlayerAdaptor::MinimumRate() const { return Service->Playback().MinimumRate(); }
double MprisPlayerAdaptor::MaximumRate() const { return Service->Playback().MaximumRate(); }
double MprisPlayerAdaptor::Volume() const { return Service->Playback().Volume(); }
void MprisPlayerAdaptor::SetVolume(double volume) { Service->Playback().SetVolume(volume); }

QVariantMap MprisPlayerAdaptor::Metadata() const {
    return MetadataOf(Service->Playback(), Service->TrackId());
}

qlonglong MprisPlayerAdaptor::Position() const {
    // The player gives -1 with no channel or an unknown position; the bus then sees 0.
    return std::max<qlonglong>(Service->Playback().PositionMicros(), 0);
}

void MprisPlayerAdaptor::Pause() { Service->Playback().Pause(); }
void MprisPlayerAdaptor::PlayPause() { Service->Playback().PlayPause(); }
void MprisPlayerAdaptor::Stop() { Service->Playback().Stop(); }
void MprisPlayerAdaptor::Play() { Service->Playback().Play(); }

void MprisPlayerAdaptor::Seek(qlonglong Offset) {
    Player &player = Service->Playback();
    const qint64 position = player.PositionMicros();
    // With no channel or an unknown position there is nothing to offset from, so the call is
    // ignored.
    if (position < 0)
        return;
    // Saturating: an offset near the type's limits must not wrap around.
    qint64 target = 0;
    // Example: position 5 000 000 with Offset INT64_MAX overflows and saturates to INT64_MAX,
    // which is past any known length and stops playback.
    if (__builtin_add_overflow(position, Offset, &target))
        target = Offset < 0 ? 0 : INT64_MAX;
    const qint64 length = player.LengthMicros();
    // An unknown length (-1) skips the end check.
    if (length >= 0 && target > length) {
        player.Stop(); // past the end, with no next track: as if it ended
        return;
    }
    // A target before the start, e.g. 2 s with an Offset of -5 s, seeks to 0.
    player.SeekMicros(std::max<qint64>(target, 0));
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &TrackId, qlonglong Position) {
    Player &player = Service->Playback();
    // A request for another (older) track, or outside this one, is ignored.
    if (TrackId != Service->TrackId() || Position < 0)
        return;
    const qint64 length = player.LengthMicros();
    // A position equal to the length is accepted, and an unknown length lets any non-negative
    // position through.
    if (length >= 0 && Position > length)
        return;
    player.SeekMicros(Position);
}

void MprisPlayerAdaptor::OpenUri(const QString &Uri, const QDBusMessage &message) {
    const QUrl url(Uri);
    const QString path = LocalFileOfUrl(url);
    if (path.isEmpty()) {
        // A file URL with a non-empty local path is taken to have failed for a NUL in its name;
        // every other empty result is reported as a URI that is not a local file.
        const QString why = url.isLocalFile() && !url.toLocalFile().isEmpty()
                                ? QStringLiteral("the file name in the URI holds a NUL character")
                                : QStringLiteral("eqplayer opens file:// URIs only");
        // The delayed reply keeps Qt from sending the normal empty reply, so this error is the
        // call's only answer.
        message.setDelayedReply(true);
        QDBusConnection::sessionBus().send(message.createErrorReply(QDBusError::InvalidArgs, why));
        return;
    }
    // Opened while the call waits (no box keeps it waiting): the caller
    // learns whether the file plays.
    const Player::OpenResult result = Service->Playback().Open(path);
    // On success the method returns normally and Qt sends the empty reply.
    if (result.Opened)
        return;
    message.setDelayedReply(true);
    QDBusConnection::sessionBus().send(
        message.createErrorReply(QDBusError::Failed, result.ErrorText()));
}
