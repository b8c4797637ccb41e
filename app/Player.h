// The player: the current channel and the file it plays, and everything that
// is done to them (open, play, pause, stop, seek, playback rate, volume). The
// window, the desktop's media controls (MprisService) and the start-up (a
// file on the command line, a file handed over by a second launch) all hold
// the same Player; none of them reaches the channel any other way.
//
// The Player shows nothing: an opening that fails says why in its result,
// and the caller decides how to tell the user (the window's error box, a
// D-Bus error). It owns no DSP stage either: when a new channel has passed
// the checks it emits NewChannel, and whoever owns the stages (the window,
// whose check boxes switch them) registers them there before the channel
// plays.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

#include "Transport.h"
#include "audio_engine.h"

class ChannelEndNotice;
class QTimer;

// The text of an error box: the message, a line break and the engine's code
// ("Can't play the file\r\n(error code: 2)").
QString EngineErrorText(const QString &message, int code);

class Player : public QObject {
    Q_OBJECT

public:
    // The output rate, which a file plays at when none is open.
    static constexpr int OutputRate = BASS_OUTPUT_FREQ;
    // The playback rates the pitch control can set, in Hz.
    static constexpr int MinPlaybackRate = 100;
    static constexpr int MaxPlaybackRate = 100000;

    explicit Player(QObject *parent = nullptr);
    ~Player() override;

    // The current channel, 0 when there is none.
    const HCHANNEL &Channel() const { return Chan; }

    // What is known about the current file; Number counts the files opened
    // in this run (0: none is open).
    struct TrackInfo {
        int Number = 0;
        QString Path;
        Transport::Tags Tags;
    };
    const TrackInfo &Track() const { return CurrentTrack; }
    // While NewChannel is emitted: the absolute path of the file being opened.
    const QString &OpeningPath() const { return Opening; }

    // How an opening ended. When it failed, Message and Code are what the
    // error box says: the message and the engine's code for it.
    struct OpenResult {
        bool Opened = false;
        QString Message;
        int Code = 0;
        QString ErrorText() const { return EngineErrorText(Message, Code); }
    };
    // Opens a file as "Open File" does once the file is chosen: frees the
    // current channel (both kinds), tries the path as a stream and then as a
    // module, refuses a source that is not stereo (after freeing it again),
    // emits NewChannel, applies a moved pitch and plays. path is absolute; a
    // path that holds a NUL character names no file and is refused before
    // anything changes.
    OpenResult Open(const QString &path);

    // Playback of the current file. With no file they do nothing.
    Transport::State PlaybackState() const { return Transport::StateOf(Chan); }
    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    // Microseconds into the file, and its length (one pass of a module);
    // negative when not known.
    int64_t PositionMicros() const;
    int64_t LengthMicros() const;
    // Moves to the given time; false when the file cannot go there.
    bool SeekMicros(int64_t micros);

    // The playback rate in Hz (the pitch control): applied to the current
    // channel and kept for the files opened afterwards.
    void SetPlaybackRate(int hz);
    // Files opened from now on play at their own rate again (the current one
    // keeps the rate it has).
    void ForgetPlaybackRate();
    // The rate the pitch control last set, in Hz; 0 when files play at their
    // own rate.
    int ChosenPlaybackRate() const { return RateForNewFiles; }
    // The current file's own rate in Hz, or the output rate when no file is
    // open.
    int OwnRate() const;
    // The rate the current file plays at over its own rate (1.0 when it
    // plays at its own rate, or no file is open), and the range the pitch
    // control can reach over the same rate; the range always includes 1.0.
    double Rate() const;
    double MinimumRate() const;
    double MaximumRate() const;

    // The output volume, 0.0 (silent) to 1.0 (the sound as it is), linear;
    // applied after every stage and after the level meter has measured.
    // Values outside the range are taken to its nearest end; NaN is ignored.
    double Volume() const { return CurrentVolume; }
    void SetVolume(double volume);

signals:
    // A new channel passed the checks and is about to play: set it up now.
    // Emitted inside Open(), before the pitch is applied and playback starts.
    void NewChannel(HCHANNEL channel);
    // Playing, paused or stopped may have changed (a stream that ends
    // stops).
    void PlaybackChanged();
    // Another file is open, or none.
    void TrackChanged();
    // The position jumped to the given microseconds: a seek, or a looping
    // module heard going back to its start.
    void Seeked(int64_t micros);
    // Rate, MinimumRate or MaximumRate may have changed.
    void RateChanged();
    void VolumeChanged();

private:
    void ChannelEnded(HCHANNEL channel);
    // Tells listeners that no file is open any more.
    void AnnounceNoTrack();
    // A module's pass ended: waits until the listener hears its position go
    // back, and tells of it then.
    void WatchForLoop();
    void CheckForLoop();
    void StopLoopWatch();

    HCHANNEL Chan = 0;
    TrackInfo CurrentTrack;
    QString Opening;
    int TracksOpened = 0;
    // The rate the current channel plays at and the rate a new file gets
    // (0: its own).
    int ChannelRate = 0;
    int RateForNewFiles = 0;
    double CurrentVolume = 1.0;
    ChannelEndNotice *EndNotice = nullptr;
    QTimer *LoopWatch = nullptr;
    int64_t PositionAtPassEnd = -1;
    int LoopChecksLeft = 0;
};
