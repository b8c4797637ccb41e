/*
 * Wraps the audio engine's channel calls for the window: engine states become State, byte
 * positions and lengths become seconds, and tag strings become trimmed text. End-of-stream news
 * goes through an engine sync whose callback hands the notice address given to WatchEnd on to
 * ChannelEndNotice::Post, so that notice has to outlive the channel's sync.
 */
#include "Transport.h"

#include "ChannelEndNotice.h"

namespace Transport {

namespace {

// The engine's sync callback: user is the notice address set by WatchEnd, and the sync handle and
// data are not used.
void PostEnd(HSYNC, HCHANNEL channel, uint32_t, void *user) { ChannelEndNotice::Post(channel, user); }

QString Tag(HCHANNEL chan, uint32_t tag) {
    const char *text = BASS_ChannelGetTags(chan, tag);
    // A tag the file lacks comes back null and becomes an empty string.
    return text == nullptr ? QString() : QString::fromUtf8(text).trimmed();
}

} // namespace

State StateOf(HCHANNEL chan) {
    switch (BASS_ChannelIsActive(chan)) {
    case BASS_ACTIVE_PLAYING:
        return State::Playing;
    case BASS_ACTIVE_PAUSED:
        return State::Paused;
    default:
        return State::Stopped;
    }
}

bool Pause(HCHANNEL chan) { return BASS_ChannelPause(chan) != 0; }

bool Play(HCHANNEL chan) {
    // From where it is (paused, stopped, or moved after its end); a channel
    // still at its end starts over.
    if (BASS_ChannelPlay(chan, 0))
        return true;
    return BASS_ErrorGetCode() == BASS_ERROR_ENDED && BASS_ChannelPlay(chan, 1);
}

bool Stop(HCHANNEL chan) {
    const bool stopped = BASS_ChannelStop(chan) != 0;
    // Rewinds only after a stop that succeeded, so a failed stop leaves the position where it was.
    if (stopped)
        BASS_ChannelSetPosition(chan, 0, BASS_POS_BYTE);
    return stopped;
}

double PositionSeconds(HCHANNEL chan) {
    const uint64_t bytes = BASS_ChannelGetPosition(chan, BASS_POS_BYTE);
    // UINT64_MAX is the engine's failure value, reported as -1 seconds.
    return bytes == UINT64_MAX ? -1.0 : BASS_ChannelBytes2Seconds(chan, bytes);
}

double LengthSeconds(HCHANNEL chan) {
    const uint64_t bytes = BASS_ChannelGetLength(chan, BASS_POS_BYTE);
    return bytes == UINT64_MAX ? -1.0 : BASS_ChannelBytes2Seconds(chan, bytes);
}

bool SeekSeconds(HCHANNEL chan, double seconds) {
    // Written as a negated test so that NaN, like -2.5, becomes 0.
    if (!(seconds > 0.0))
        seconds = 0.0;
    const uint64_t bytes = BASS_ChannelSeconds2Bytes(chan, seconds);
    if (bytes == UINT64_MAX)
        return false;
    return BASS_ChannelSetPosition(chan, bytes, BASS_POS_BYTE) != 0;
}

Tags TagsOf(HCHANNEL chan) {
    return {Tag(chan, BASS_TAG_TITLE), Tag(chan, BASS_TAG_ARTIST), Tag(chan, BASS_TAG_ALBUM)};
}

void WatchEnd(HCHANNEL chan, ChannelEndNotice &notice) {
    BASS_ChannelSetSync(chan, BASS_SYNC_END, 0, PostEnd, &notice);
}

} // namespace Transport
