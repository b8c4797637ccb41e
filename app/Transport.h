// The window's few calls into the engine's transport: pause, resume, stop,
// position, length, seek, the end of a stream and the file's tags, in the
// window's own terms (seconds, text). Every call takes the current channel;
// 0 (no channel) is accepted and does nothing.
#pragma once

#include <QString>

#include "audio_engine.h"

class ChannelEndNotice;

namespace Transport {

enum class State { Stopped, Playing, Paused };

// Playing, paused, or stopped (never started, stopped, or at its end).
State StateOf(HCHANNEL chan);

// Pauses a playing channel; false if it was not playing.
bool Pause(HCHANNEL chan);
// Continues a paused channel where it was, or plays a stopped or ended one
// from its start.
bool Play(HCHANNEL chan);
// Stops the channel and puts it back to its start.
bool Stop(HCHANNEL chan);

// Where the listener is, and how long one pass of the channel lasts, in
// seconds; negative when not known.
double PositionSeconds(HCHANNEL chan);
double LengthSeconds(HCHANNEL chan);
// Moves the channel to the given time (clamped at 0); false when the
// channel cannot seek there.
bool SeekSeconds(HCHANNEL chan, double seconds);

// The file's title, artist and album tags; empty when it has none.
struct Tags {
    QString Title, Artist, Album;
};
Tags TagsOf(HCHANNEL chan);

// Asks the engine to tell notice whenever chan reaches its end.
void WatchEnd(HCHANNEL chan, ChannelEndNotice &notice);

} // namespace Transport
