#include "MpegDecoder.h"
#include "BufferedFileReader.h"
#include "ForwardReader.h"
#include "StreamFormatLimits.h"
#include "TagText.h"

#include <mpg123.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <mutex>
#include <new>
#include <utility>

namespace engine {

namespace {

// One read of the file per this many bytes of it, instead of two small
// reads per MPEG frame.
constexpr size_t kReadBufferBytes = 64 * 1024;

// Calls in a row that bring no samples and no end before the stream is
// taken as stuck. libmpg123 reports at most one format change per call.
constexpr int kMaxCallsWithoutSamples = 8;

using Tags = std::array<std::string, 3>; // title, artist, album

// The title, artist and album that libmpg123 has found: ID3v2 (converted by
// it to UTF-8) before ID3v1.
Tags readTags(mpg123_handle *handle) {
    Tags tags;
    mpg123_id3v1 *v1 = nullptr;
    mpg123_id3v2 *v2 = nullptr;
    if ((mpg123_meta_check(handle) & MPG123_ID3) == 0 || mpg123_id3(handle, &v1, &v2) != MPG123_OK)
        return tags;
    if (v2) {
        const mpg123_string *fields[3] = {v2->title, v2->artist, v2->album};
        for (size_t i = 0; i < 3; ++i)
            if (fields[i] && fields[i]->p && fields[i]->fill > 0)
                tags[i] = tagToUtf8(fields[i]->p, strnlen(fields[i]->p, fields[i]->fill));
    }
    if (v1) {
        const char *fields[3] = {v1->title, v1->artist, v1->album};
        for (size_t i = 0; i < 3; ++i)
            if (tags[i].empty())
                tags[i] = tagToUtf8(fields[i], strnlen(fields[i], sizeof v1->title));
    }
    return tags;
}

ssize_t readFromReader(void *handle, void *buffer, size_t count) {
    return static_cast<BufferedFileReader *>(handle)->read(buffer, count);
}

off_t seekInReader(void *handle, off_t offset, int whence) {
    return static_cast<BufferedFileReader *>(handle)->seek(offset, whence);
}

ssize_t readFromForward(void *handle, void *buffer, size_t count) {
    return static_cast<ForwardReader *>(handle)->read(buffer, count);
}

// A pipe: libmpg123 then takes the stream as one it cannot seek in, and reads
// it straight through.
off_t cannotSeek(void *, off_t, int) { return -1; }

void initialiseLibraryOnce() {
    // Needed by libmpg123 before 1.27, harmless after.
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

struct HandleDeleter {
    void operator()(mpg123_handle *handle) const {
        mpg123_close(handle);
        mpg123_delete(handle);
    }
};
using Handle = std::unique_ptr<mpg123_handle, HandleDeleter>;

class MpegDecoder final : public Decoder {
public:
    MpegDecoder(Handle handle, std::unique_ptr<BufferedFileReader> reader, long rate, int channels,
                uint64_t length, Tags tags)
        : reader_(std::move(reader)), handle_(std::move(handle)), rate_(static_cast<uint32_t>(rate)),
          channels_(static_cast<uint32_t>(channels)), frameBytes_(static_cast<size_t>(channels) * 2),
          length_(length), tags_(std::move(tags)) {}

    uint32_t sampleRate() const override { return rate_; }
    uint32_t channelCount() const override { return channels_; }

    size_t read(int16_t *out, size_t maxFrames) override {
        if (ended_ || out == nullptr || maxFrames == 0)
            return 0;
        auto *bytes = reinterpret_cast<unsigned char *>(out);
        const size_t wanted = maxFrames * frameBytes_;
        size_t done = 0;
        int idleCalls = 0;
        while (done < wanted) {
            size_t got = 0;
            const int result = mpg123_read(handle_.get(), bytes + done, wanted - done, &got);
            done += got;
            if (result == MPG123_NEW_FORMAT) {
                if (!formatUnchanged()) {
                    ended_ = true;
                    break;
                }
            } else if (result != MPG123_OK) {
                // MPG123_DONE at the end; MPG123_ERR for a stream broken
                // beyond resync or an unreadable file: the end as well.
                ended_ = true;
                break;
            }
            if (got > 0) {
                idleCalls = 0;
            } else if (++idleCalls > kMaxCallsWithoutSamples) {
                ended_ = true;
                break;
            }
        }
        if (done == 0)
            ended_ = true;
        position_ += done / frameBytes_;
        return done / frameBytes_;
    }

    uint64_t length() const override { return length_; }
    uint64_t position() const override { return position_; }

    // libmpg123 seeks exactly (its frame index is complete, see
    // openMpegDecoder) and decodes a few frames before the target so that
    // the bit reservoir and the filter banks are as a decode from the start
    // leaves them.
    bool seek(uint64_t frame) override {
        if (length_ == kUnknownLength || frame > length_)
            return false;
        const off_t at = mpg123_seek(handle_.get(), static_cast<off_t>(frame), SEEK_SET);
        if (at < 0) {
            ended_ = true;
            return false;
        }
        position_ = static_cast<uint64_t>(at);
        ended_ = false;
        return true;
    }

    const char *tag(Tag which) const override {
        const std::string &text = tags_[static_cast<size_t>(which)];
        return text.empty() ? nullptr : text.c_str();
    }

private:
    // The output format is fixed once the stream is open (frames of another
    // format are converted); should libmpg123 still announce a different
    // one, the stream ends there: the engine plays one format per stream.
    bool formatUnchanged() {
        long rate = 0;
        int channels = 0, encoding = 0;
        return mpg123_getformat(handle_.get(), &rate, &channels, &encoding) == MPG123_OK &&
               rate == static_cast<long>(rate_) && channels == static_cast<int>(channels_) &&
               encoding == MPG123_ENC_SIGNED_16;
    }

    // The reader outlives the handle that reads through it.
    std::unique_ptr<BufferedFileReader> reader_;
    Handle handle_;
    uint32_t rate_;
    uint32_t channels_;
    size_t frameBytes_;
    uint64_t length_;
    uint64_t position_ = 0;
    bool ended_ = false;
    Tags tags_;
};

// Only signed 16-bit, at any rate libmpg123 knows, mono or stereo: it then
// decodes each stream at its own rate and channel count.
bool allowOnlySigned16(mpg123_handle *handle) {
    if (mpg123_format_none(handle) != MPG123_OK)
        return false;
    const long *rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        if (mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK)
            return false;
    return true;
}

// Opens the MPEG stream that readerHandle gives through read and seek; the
// decoder keeps fileReader (when there is one), which readerHandle is then.
std::unique_ptr<Decoder> openThroughReader(std::unique_ptr<BufferedFileReader> fileReader,
                                           void *readerHandle,
                                           ssize_t (*read)(void *, void *, size_t),
                                           off_t (*seek)(void *, off_t, int), DecoderError &error) {
    initialiseLibraryOnce();
    int result = MPG123_OK;
    Handle handle(mpg123_new(nullptr, &result));
    if (!handle) {
        error = result == MPG123_OUT_OF_MEM ? DecoderError::Memory : DecoderError::Unknown;
        return nullptr;
    }
    error = DecoderError::Format;
    // Damaged frames are skipped silently, never reported on stderr. The
    // ID3v2 tags in front of the first frame are parsed while opening (for
    // the title and artist); later ones (of files joined end to end) are
    // skipped unparsed, so that reading allocates nothing.
    if (mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0) !=
            MPG123_OK ||
        !allowOnlySigned16(handle.get()) ||
        mpg123_replace_reader_handle(handle.get(), read, seek, nullptr) != MPG123_OK ||
        mpg123_open_handle(handle.get(), readerHandle) != MPG123_OK)
        return nullptr;
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(handle.get(), &rate, &channels, &encoding) != MPG123_OK ||
        encoding != MPG123_ENC_SIGNED_16 || !playableStreamFormat(rate, channels))
        return nullptr;
    // From here on only this format: a stray frame of another rate or
    // channel count (damage that passes for a header, a stitched-on file)
    // is converted to it by libmpg123 instead of changing the stream's.
    if (mpg123_format_none(handle.get()) != MPG123_OK ||
        mpg123_format(handle.get(), rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16) !=
            MPG123_OK)
        return nullptr;

    // The tags are parsed by now (the first frame has been read); ID3v2
    // tags further on are skipped from here on.
    Tags tags = readTags(handle.get());
    if (mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_SKIP_ID3V2, 0.0) != MPG123_OK)
        return nullptr;
    // Exact positions need the number of samples and the place of every
    // frame: a LAME header gives the former (with the encoder's delay and
    // padding); without one the file's frame headers are read through once
    // (not decoded).
    long accurate = 0, encoderDelay = -1;
    double unused = 0.0;
    if (mpg123_getstate(handle.get(), MPG123_ACCURATE, &accurate, &unused) != MPG123_OK ||
        accurate == 0 ||
        mpg123_getstate(handle.get(), MPG123_ENC_DELAY, &encoderDelay, &unused) != MPG123_OK ||
        encoderDelay < 0) {
        if (fileReader) // a pipe cannot be read through twice
            mpg123_scan(handle.get());
    }
    const off_t samples = mpg123_length(handle.get());
    const uint64_t length = samples >= 0 ? static_cast<uint64_t>(samples) : Decoder::kUnknownLength;

    auto decoder = std::make_unique<MpegDecoder>(std::move(handle), std::move(fileReader), rate,
                                                 channels, length, std::move(tags));
    error = DecoderError::None;
    return decoder;
}

} // namespace

std::unique_ptr<Decoder> openMpegDecoder(UniqueFd fd, uint64_t fileSize, DecoderError &error) {
    std::unique_ptr<BufferedFileReader> reader(
        new (std::nothrow) BufferedFileReader(std::move(fd), fileSize, kReadBufferBytes));
    if (!reader || !reader->ok()) {
        error = DecoderError::Memory;
        return nullptr;
    }
    BufferedFileReader *const handle = reader.get();
    return openThroughReader(std::move(reader), handle, readFromReader, seekInReader, error);
}

std::unique_ptr<Decoder> openMpegDecoder(ForwardReader &reader, DecoderError &error) {
    return openThroughReader(nullptr, &reader, readFromForward, cannotSeek, error);
}

} // namespace engine
