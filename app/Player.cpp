#include "Player.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "ChannelEndNotice.h"

namespace {

constexpr uint32_t ModuleFlags = BASS_SAMPLE_LOOP | BASS_MUSIC_RAMP; // 0x204

// How often, and for how many checks of a playing module at most, the heard
// position is looked at after a pass ended: 4 s, more than the most sound the
// output keeps queued.
constexpr int LoopCheckMs = 10;
constexpr int LoopChecks = 400;

int64_t SecondsToMicros(double seconds) {
    if (!(seconds >= 0.0))
        return -1;
    // Saturates before converting: no file lasts 292 000 years.
    return seconds >= 9.2e12 ? INT64_MAX : static_cast<int64_t>(std::llround(seconds * 1e6));
}

} // namespace

QString EngineErrorText(const QString &message, int code) {
    return message + QStringLiteral("\r\n") + QStringLiteral("(error code: ") +
           QString::number(code) + QStringLiteral(")");
}

Player::Player(QObject *parent) : QObject(parent) {
    EndNotice = new ChannelEndNotice(this);
    connect(EndNotice, &ChannelEndNotice::Ended, this, &Player::ChannelEnded);
    LoopWatch = new QTimer(this);
    LoopWatch->setInterval(LoopCheckMs);
    connect(LoopWatch, &QTimer::timeout, this, &Player::CheckForLoop);
}

Player::~Player() = default;

// ------------------------------------------------------------------ opening

Player::OpenResult Player::Open(const QString &path) {
    OpenResult result;
    if (path.contains(QChar(0))) {
        // The engine takes a C string: such a name would open another file.
        result.Message = QStringLiteral("Can't play the file");
        result.Code = BASS_ERROR_FILEOPEN;
        return result;
    }
    const QString absolute = path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();

    StopLoopWatch();
    BASS_MusicFree(Chan);
    BASS_StreamFree(Chan);
    const bool hadTrack = CurrentTrack.Number != 0;
    CurrentTrack = TrackInfo();
    ChannelRate = 0;

    const QByteArray name = QFile::encodeName(absolute);
    Chan = BASS_StreamCreateFile(0, name.constData(), 0, 0, 0);
    if (Chan == 0)
        Chan = BASS_MusicLoad(0, name.constData(), 0, 0, ModuleFlags, 0);
    if (Chan == 0) {
        result.Message = QStringLiteral("Can't play the file");
        result.Code = BASS_ErrorGetCode(); // that of the module attempt
        if (hadTrack)
            AnnounceNoTrack();
        return result;
    }

    BASS_CHANNELINFO info{};
    if (BASS_ChannelGetInfo(Chan, &info) && info.chans != 2) {
        BASS_MusicFree(Chan);
        BASS_StreamFree(Chan);
        result.Message = QStringLiteral("16-bit stereo sources only");
        result.Code = BASS_ErrorGetCode(); // that of the second free call
        Chan = 0;                          // nothing may reach the freed channel
        if (hadTrack)
            AnnounceNoTrack();
        return result;
    }

    Opening = absolute;
    emit NewChannel(Chan);
    if (RateForNewFiles != 0) {
        BASS_ChannelSetAttribute(Chan, BASS_ATTRIB_FREQ, static_cast<float>(RateForNewFiles));
        ChannelRate = RateForNewFiles;
    }

    CurrentTrack.Number = ++TracksOpened;
    CurrentTrack.Path = absolute;
    CurrentTrack.Tags = Transport::TagsOf(Chan);
    Transport::WatchEnd(Chan, *EndNotice);
    BASS_ChannelPlay(Chan, 0);
    emit TrackChanged();
    emit PlaybackChanged();
    emit RateChanged();
    result.Opened = true;
    return result;
}

void Player::AnnounceNoTrack() {
    // Queued: listeners ask the engine about the new state, and the caller
    // may still want the code of the call that failed.
    QMetaObject::invokeMethod(
        this,
        [this] {
            emit TrackChanged();
            emit PlaybackChanged();
            emit RateChanged();
        },
        Qt::QueuedConnection);
}

// ----------------------------------------------------------------- transport

void Player::Play() {
    if (Transport::StateOf(Chan) != Transport::State::Playing && Transport::Play(Chan)) {
        if (LoopChecksLeft > 0)
            LoopWatch->start(); // a pass ended before the pause
        emit PlaybackChanged();
    }
}

void Player::Pause() {
    if (Transport::Pause(Chan))
        emit PlaybackChanged();
}

void Player::PlayPause() {
    if (Transport::StateOf(Chan) == Transport::State::Playing)
        Pause();
    else
        Play();
}

void Player::Stop() {
    if (Transport::StateOf(Chan) == Transport::State::Stopped)
        return; // already still; a stopped file stays where it is
    if (Transport::Stop(Chan))
        emit PlaybackChanged();
}

int64_t Player::PositionMicros() const {
    return Chan == 0 ? -1 : SecondsToMicros(Transport::PositionSeconds(Chan));
}

int64_t Player::LengthMicros() const {
    return Chan == 0 ? -1 : SecondsToMicros(Transport::LengthSeconds(Chan));
}

bool Player::SeekMicros(int64_t micros) {
    if (Chan == 0)
        return false;
    micros = std::max<int64_t>(micros, 0);
    if (!Transport::SeekSeconds(Chan, static_cast<double>(micros) / 1e6))
        return false;
    StopLoopWatch(); // the seek is the jump to tell of
    // The place asked for: the heard position gets there only once the
    // sound from there has reached the speakers.
    emit Seeked(micros);
    return true;
}

void Player::ChannelEnded(HCHANNEL channel) {
    if (channel != Chan || Chan == 0)
        return;
    // A stream that ends stops; a looping module ends a pass and goes on
    // playing from its start.
    emit PlaybackChanged();
    if (PlaybackState() != Transport::State::Stopped)
        WatchForLoop();
}

void Player::WatchForLoop() {
    // The engine tells of the pass's end when it renders it; the listener
    // hears it once the sound queued before it has played.
    PositionAtPassEnd = PositionMicros();
    LoopChecksLeft = LoopChecks;
    LoopWatch->start();
}

void Player::CheckForLoop() {
    const Transport::State state = PlaybackState();
    if (Chan == 0 || state == Transport::State::Stopped) {
        StopLoopWatch();
        return;
    }
    const int64_t position = PositionMicros();
    if (position >= 0 && position < PositionAtPassEnd) {
        StopLoopWatch();
        emit Seeked(position);
        return;
    }
    // While paused nothing is heard: the watch rests until Play() and then
    // goes on with the checks it has left.
    if (state != Transport::State::Playing)
        LoopWatch->stop();
    else if (--LoopChecksLeft <= 0)
        StopLoopWatch();
}

void Player::StopLoopWatch() {
    LoopWatch->stop();
    LoopChecksLeft = 0;
}

// ------------------------------------------------------------- rate, volume

void Player::SetPlaybackRate(int hz) {
    RateForNewFiles = hz;
    BASS_ChannelSetAttribute(Chan, BASS_ATTRIB_FREQ, static_cast<float>(hz));
    if (Chan != 0)
        ChannelRate = hz;
    emit RateChanged();
}

void Player::ForgetPlaybackRate() { RateForNewFiles = 0; }

int Player::OwnRate() const {
    BASS_CHANNELINFO info{};
    if (Chan != 0 && BASS_ChannelGetInfo(Chan, &info) && info.freq != 0)
        return static_cast<int>(std::min<uint32_t>(info.freq, INT32_MAX));
    return OutputRate;
}

double Player::Rate() const {
    return ChannelRate == 0 ? 1.0 : static_cast<double>(ChannelRate) / OwnRate();
}

double Player::MinimumRate() const {
    return std::min(1.0, static_cast<double>(MinPlaybackRate) / OwnRate());
}

double Player::MaximumRate() const {
    return std::max(1.0, static_cast<double>(MaxPlaybackRate) / OwnRate());
}

void Player::SetVolume(double volume) {
    if (std::isnan(volume))
        return;
    volume = std::clamp(volume, 0.0, 1.0);
    if (volume == CurrentVolume || !BASS_SetVolume(static_cast<float>(volume)))
        return;
    CurrentVolume = volume;
    emit VolumeChanged();
}
