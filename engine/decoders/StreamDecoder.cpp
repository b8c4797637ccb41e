// Streams (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3) decoded with libsndfile,
// read from disk a block at a time.
#include "Decoder.h"
#include "ModuleProbe.h"
#include "MpegSample.h"
#include "MpegStart.h"
#include "SourceFile.h"

#include "audio_engine.h"

#include <sndfile.h>

#include <cstring>
#include <new>
#include <strings.h>
#include <vector>

namespace engine {

namespace {

// Limits of a header we take seriously. The rate floor is the lowest
// playback rate the player offers.
constexpr int kMaxChannels = 64;
constexpr int kMinRate = 100;
constexpr int kMaxRate = 768000;

// How far into the file (past any ID3v2 tags) an MP3's first frame is looked for.
constexpr size_t kMpegScanBytes = 64 * 1024;

// Frames converted per step when MPEG is read as floats.
constexpr size_t kFloatBlockFrames = 2048;

class SndfileDecoder final : public Decoder {
public:
    SndfileDecoder(SNDFILE *file, const SF_INFO &info, bool mpeg)
        : file_(file), rate_(static_cast<uint32_t>(info.samplerate)),
          channels_(static_cast<uint32_t>(info.channels)), mpeg_(mpeg) {
        if (mpeg_)
            floats_.resize(kFloatBlockFrames * channels_);
    }
    ~SndfileDecoder() override { sf_close(file_); }

    uint32_t sampleRate() const override { return rate_; }
    uint32_t channelCount() const override { return channels_; }

    size_t read(int16_t *out, size_t maxFrames) override {
        if (ended_ || out == nullptr || maxFrames == 0)
            return 0;
        size_t done = mpeg_ ? readMpeg(out, maxFrames) : readShorts(out, maxFrames);
        if (done == 0)
            ended_ = true;
        return done;
    }

private:
    // PCM and lossless formats: libsndfile's 16-bit path is exact for 16-bit
    // sources.
    size_t readShorts(int16_t *out, size_t maxFrames) {
        sf_count_t got = sf_readf_short(file_, out, static_cast<sf_count_t>(maxFrames));
        return got > 0 ? static_cast<size_t>(got) : 0;
    }

    // MPEG: libsndfile's float output equals mpg123's; its own 16-bit output
    // scales differently, so convert here. The length is whatever decodes.
    size_t readMpeg(int16_t *out, size_t maxFrames) {
        size_t done = 0;
        while (done < maxFrames) {
            size_t want = maxFrames - done < kFloatBlockFrames ? maxFrames - done : kFloatBlockFrames;
            sf_count_t got = sf_readf_float(file_, floats_.data(), static_cast<sf_count_t>(want));
            if (got <= 0)
                break;
            const size_t samples = static_cast<size_t>(got) * channels_;
            int16_t *dst = out + done * channels_;
            for (size_t i = 0; i < samples; ++i)
                dst[i] = mpegFloatToS16(floats_[i]);
            done += static_cast<size_t>(got);
            if (static_cast<size_t>(got) < want)
                break;
        }
        return done;
    }

    SNDFILE *file_;
    uint32_t rate_;
    uint32_t channels_;
    bool mpeg_;
    bool ended_ = false;
    std::vector<float> floats_;
};

bool hasMp3Extension(const char *path) {
    size_t n = std::strlen(path);
    return n >= 4 && strcasecmp(path + n - 4, ".mp3") == 0;
}

std::vector<unsigned char> readBytes(const SourceFile &file, uint64_t offset, size_t count) {
    std::vector<unsigned char> bytes;
    if (offset >= file.size())
        return bytes;
    if (file.size() - offset < count)
        count = static_cast<size_t>(file.size() - offset);
    bytes.resize(count);
    bytes.resize(file.readAt(offset, bytes.data(), count));
    return bytes;
}

std::unique_ptr<Decoder> openStream(const char *path, int &error) {
    SourceFile file(path);
    if (!file.ok()) {
        error = BASS_ERROR_FILEOPEN;
        return nullptr;
    }
    error = BASS_ERROR_FORMAT;
    if (file.size() == 0)
        return nullptr;

    // libsndfile takes anything that starts with an MPEG sync (after ID3v2
    // tags) as MPEG, and mpg123 then resyncs through junk of any kind. Only
    // let plausible MPEG data through, and never a tracker module.
    const std::vector<unsigned char> head = readBytes(file, 0, kMpegScanBytes);
    const uint64_t tags = id3v2TagsSize(head.data(), head.size());
    const std::vector<unsigned char> body = readBytes(file, tags, kMpegScanBytes);
    const bool bodyIsRest = tags + body.size() >= file.size();
    const bool isModule = looksLikeModule(head.data(), head.size(), file.size());
    bool byName = false;
    if (beginsWithMpegSync(body.data(), body.size())) {
        if (isModule || !mpegFramesAt(body.data(), body.size(), 0, bodyIsRest))
            return nullptr;
    } else if (hasMp3Extension(path) && !isModule &&
               findMpegFrames(body.data(), body.size(), bodyIsRest) < body.size()) {
        // An MP3 with junk before its first frame: only libsndfile's guess
        // by file name gets it to the MPEG decoder.
        byName = true;
    }

    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    // Otherwise recognise by content alone: opening by descriptor keeps
    // libsndfile from guessing a format from the file name (a text file
    // named .mp3 would go to the MPEG decoder, random bytes named .vox would
    // play as ADPCM).
    SNDFILE *sf = byName ? sf_open(path, SFM_READ, &info) : sf_open_fd(file.release(), SFM_READ, &info, SF_TRUE);
    if (sf == nullptr)
        return nullptr;
    const bool mpeg = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
    if (info.channels < 1 || info.channels > kMaxChannels || info.samplerate < kMinRate ||
        info.samplerate > kMaxRate || (mpeg && isModule)) {
        sf_close(sf);
        return nullptr;
    }
    // Float sources out of range saturate instead of wrapping.
    sf_command(sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    try {
        auto decoder = std::make_unique<SndfileDecoder>(sf, info, mpeg);
        error = BASS_OK;
        return decoder;
    } catch (...) {
        sf_close(sf);
        error = BASS_ERROR_MEM;
        return nullptr;
    }
}

} // namespace

std::unique_ptr<Decoder> openStreamDecoder(const char *path, int &error) {
    try {
        return openStream(path, error);
    } catch (const std::bad_alloc &) {
        error = BASS_ERROR_MEM;
    } catch (...) {
        error = BASS_ERROR_UNKNOWN;
    }
    return nullptr;
}

} // namespace engine
