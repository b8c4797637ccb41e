// Streams (WAV, W64, RF64, AIFF, CAF, FLAC, Ogg Vorbis, Opus and the other
// containers libsndfile reads) decoded with libsndfile, read from disk a block
// at a time; MPEG audio recognised here goes to libmpg123.
#include "Decoder.h"
#include "DecoderError.h"
#include "ForwardDecoder.h"
#include "ForwardReader.h"
#include "ModuleProbe.h"
#include "MpegDecoder.h"
#include "MpegStart.h"
#include "SoundHeader.h"
#include "SourceFile.h"
#include "StreamFormatLimits.h"
#include "TagText.h"
#include "UniqueFd.h"
#include "UnitSample16.h"

#include <sndfile.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace engine {

namespace {

// How far into the file (past any ID3v2 tags) an MP3's first frame is looked for.
constexpr size_t kMpegScanBytes = 64 * 1024;

// Frames a float source is read in at a time, through a buffer of doubles
// set aside when the file is opened.
constexpr size_t kFloatBlockFrames = 1024;

// Float and double data hold full scale at +-1.0; libsndfile's own 16-bit
// reading of them either rounds them unscaled (near silence) or scales by the
// file's peak (normalises), so they are read as doubles and scaled here.
bool holdsFloatSamples(int format) {
    const int subtype = format & SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
}

struct SndfileCloser {
    void operator()(SNDFILE *file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

// A file as libsndfile sees it through its virtual I/O, with one 32-bit
// little-endian field of the header replaced: how a WAV whose data chunk
// says 0 bytes is read to the end of the file.
class PatchedFile {
public:
    PatchedFile(UniqueFd fd, uint64_t size, uint64_t fieldOffset, uint32_t value)
        : fd_(std::move(fd)), size_(size), fieldOffset_(fieldOffset) {
        for (int i = 0; i < 4; ++i)
            field_[i] = static_cast<unsigned char>(value >> (8 * i));
    }
    PatchedFile(const PatchedFile &) = delete;
    PatchedFile &operator=(const PatchedFile &) = delete;

    static SF_VIRTUAL_IO *io() {
        static SF_VIRTUAL_IO calls = {&length, &seek, &read, &write, &tell};
        return &calls;
    }

private:
    static PatchedFile &of(void *user) { return *static_cast<PatchedFile *>(user); }
    static sf_count_t length(void *user) { return static_cast<sf_count_t>(of(user).size_); }
    static sf_count_t tell(void *user) { return of(user).position_; }
    static sf_count_t write(const void *, sf_count_t, void *) { return 0; }
    static sf_count_t seek(sf_count_t offset, int whence, void *user) {
        PatchedFile &f = of(user);
        sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f.position_ : static_cast<sf_count_t>(f.size_);
        if (offset < 0 ? base < -offset : offset > INT64_MAX - base)
            return -1;
        f.position_ = base + offset;
        return f.position_;
    }
    static sf_count_t read(void *destination, sf_count_t count, void *user) {
        PatchedFile &f = of(user);
        if (count <= 0 || f.position_ < 0)
            return 0;
        auto *bytes = static_cast<unsigned char *>(destination);
        sf_count_t done = 0;
        while (done < count) {
            ssize_t n = ::pread(f.fd_.get(), bytes + done, static_cast<size_t>(count - done),
                                static_cast<off_t>(f.position_ + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        const uint64_t start = static_cast<uint64_t>(f.position_);
        for (int i = 0; i < 4; ++i) {
            const uint64_t at = f.fieldOffset_ + static_cast<uint64_t>(i);
            if (at >= start && at < start + static_cast<uint64_t>(done))
                bytes[at - start] = f.field_[i];
        }
        f.position_ += done;
        return done;
    }

    UniqueFd fd_;
    uint64_t size_;
    uint64_t fieldOffset_;
    unsigned char field_[4];
    sf_count_t position_ = 0;
};

class SndfileDecoder final : public Decoder {
public:
    SndfileDecoder(SndfileHandle file, const SF_INFO &info,
                   std::unique_ptr<PatchedFile> source = nullptr)
        : source_(std::move(source)), file_(std::move(file)),
          rate_(static_cast<uint32_t>(info.samplerate)),
          channels_(static_cast<uint32_t>(info.channels)),
          length_(info.frames >= 0 && info.frames < SF_COUNT_MAX
                      ? static_cast<uint64_t>(info.frames)
                      : kUnknownLength),
          seekable_(info.seekable != 0) {
        if (holdsFloatSamples(info.format))
            floatBlock_.resize(kFloatBlockFrames * channels_);
        const int ids[3] = {SF_STR_TITLE, SF_STR_ARTIST, SF_STR_ALBUM};
        for (int i = 0; i < 3; ++i)
            if (const char *text = sf_get_string(file_.get(), ids[i]))
                tags_[i] = tagToUtf8(text, std::strlen(text));
    }

    uint32_t sampleRate() const override { return rate_; }
    uint32_t channelCount() const override { return channels_; }

    // Integer sources through libsndfile's 16-bit path (exact for 16-bit
    // and narrower ones, the top 16 bits of wider ones); float sources at a
    // fixed scale.
    size_t read(int16_t *out, size_t maxFrames) override {
        if (ended_ || out == nullptr || maxFrames == 0)
            return 0;
        const sf_count_t got =
            floatBlock_.empty()
                ? sf_readf_short(file_.get(), out, static_cast<sf_count_t>(maxFrames))
                : readFloat(out, maxFrames);
        if (got <= 0) {
            ended_ = true;
            return 0;
        }
        position_ += static_cast<uint64_t>(got);
        return static_cast<size_t>(got);
    }

    uint64_t length() const override { return length_; }
    uint64_t position() const override { return position_; }

    bool seek(uint64_t frame) override {
        if (!seekable_ || length_ == kUnknownLength || frame > length_)
            return false;
        const sf_count_t at = sf_seek(file_.get(), static_cast<sf_count_t>(frame), SEEK_SET);
        if (at < 0 || static_cast<uint64_t>(at) != frame) {
            ended_ = true;
            return false;
        }
        position_ = frame;
        ended_ = false;
        return true;
    }

    const char *tag(Tag which) const override {
        const std::string &text = tags_[static_cast<int>(which)];
        return text.empty() ? nullptr : text.c_str();
    }

private:
    // One block at most: the caller asks again for the rest.
    sf_count_t readFloat(int16_t *out, size_t maxFrames) {
        const size_t frames = maxFrames < kFloatBlockFrames ? maxFrames : kFloatBlockFrames;
        const sf_count_t got =
            sf_readf_double(file_.get(), floatBlock_.data(), static_cast<sf_count_t>(frames));
        const size_t samples = got > 0 ? static_cast<size_t>(got) * channels_ : 0;
        for (size_t i = 0; i < samples; ++i)
            out[i] = UnitToSample16(floatBlock_[i]);
        return got;
    }

    std::unique_ptr<PatchedFile> source_; // set when libsndfile reads through it
    SndfileHandle file_;                  // declared after source_: closed before it goes
    uint32_t rate_;
    uint32_t channels_;
    uint64_t length_;
    bool seekable_;
    uint64_t position_ = 0;
    bool ended_ = false;
    std::string tags_[3];
    std::vector<double> floatBlock_; // empty for integer sources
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

// Hands an open file over to the MPEG decoder.
std::unique_ptr<Decoder> openMpeg(SourceFile &file, DecoderError &error) {
    const uint64_t size = file.size();
    return openMpegDecoder(file.takeDescriptor(), size, error);
}

std::unique_ptr<Decoder> openStream(const char *path, DecoderError &error) {
    SourceFile file(path);
    if (!file.ok()) {
        error = DecoderError::FileOpen;
        return nullptr;
    }
    error = DecoderError::Format;
    if (file.size() == 0)
        return nullptr;

    // Only plausible MPEG data goes to the MPEG decoder (which resyncs
    // through junk of any kind), and never a tracker module.
    const std::vector<unsigned char> head = readBytes(file, 0, kMpegScanBytes);
    const uint64_t tags = id3v2TagsSize(head.data(), head.size());
    const std::vector<unsigned char> body = readBytes(file, tags, kMpegScanBytes);
    const bool bodyIsRest = tags + body.size() >= file.size();
    const bool isModule = looksLikeModule(head.data(), head.size(), file.size());
    const bool startsWithSync = beginsWithMpegSync(body.data(), body.size());
    if (startsWithSync && (isModule || !mpegFramesAt(body.data(), body.size(), 0, bodyIsRest)))
        return nullptr;
    // An MP3 with junk before its first frame is taken as MPEG only when its
    // name says so; the decoder skips the junk.
    if (startsWithSync ||
        (hasMp3Extension(path) && !isModule && findMpegFrames(body.data(), body.size(), bodyIsRest) < body.size()))
        return openMpeg(file, error);

    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    // Otherwise recognise by content alone: opening by descriptor keeps
    // libsndfile from guessing a format from the file name (random bytes
    // named .vox would play as ADPCM).
    const uint64_t fileSize = file.size();
    std::unique_ptr<PatchedFile> patched; // outlives the handle that may read through it
    // libsndfile takes the descriptor over and closes it, also when it fails.
    SndfileHandle sf(sf_open_fd(file.takeDescriptor().release(), SFM_READ, &info, SF_TRUE));
    if (!sf)
        return nullptr;
    SoundHeader header;
    if (info.frames == 0 && readSoundHeader(head.data(), head.size(), header) &&
        hasUnwrittenLength(header, fileSize)) {
        // A WAV whose writer never wrote the length: its audio runs to the
        // end of the file, as other players read it too.
        sf.reset();
        SourceFile again(path);
        if (!again.ok())
            return nullptr;
        const uint64_t rest = again.size() > header.dataOffset ? again.size() - header.dataOffset : 0;
        patched = std::make_unique<PatchedFile>(
            again.takeDescriptor(), again.size(), header.dataSizeOffset,
            static_cast<uint32_t>(rest < 0xFFFFFFFEull ? rest : 0xFFFFFFFEull));
        std::memset(&info, 0, sizeof info);
        sf.reset(sf_open_virtual(PatchedFile::io(), SFM_READ, &info, patched.get()));
        if (!sf)
            return nullptr;
    }
    const bool mpeg = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
    if (mpeg) {
        // MPEG behind tags longer than the look-ahead above: decoded like
        // any other MPEG stream.
        sf.reset();
        if (isModule)
            return nullptr;
        SourceFile again(path);
        if (!again.ok())
            return nullptr;
        return openMpeg(again, error);
    }
    if (!playableStreamFormat(info.samplerate, info.channels))
        return nullptr;
    // libsndfile's own float-to-integer conversions, wherever it makes them,
    // clip instead of wrapping (float and double sources do not go through
    // them).
    sf_command(sf.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    auto decoder = std::make_unique<SndfileDecoder>(std::move(sf), info, std::move(patched));
    error = DecoderError::None;
    return decoder;
}

// libsndfile's virtual I/O over an input that only goes forward. Its length
// is unbounded unless the input has ended already (within the first bytes),
// so that libsndfile holds a header's sizes to nothing and reads to the end
// of what arrives.
struct ForwardIo {
    static SF_VIRTUAL_IO *io() {
        static SF_VIRTUAL_IO calls = {&length, &seek, &read, &write, &tell};
        return &calls;
    }
    static ForwardReader &of(void *user) { return *static_cast<ForwardReader *>(user); }
    static sf_count_t length(void *user) { return static_cast<sf_count_t>(of(user).knownLength()); }
    static sf_count_t seek(sf_count_t offset, int whence, void *user) {
        return of(user).seek(offset, whence);
    }
    static sf_count_t read(void *destination, sf_count_t count, void *user) {
        const ssize_t n = count > 0 ? of(user).read(destination, static_cast<size_t>(count)) : 0;
        return n > 0 ? n : 0;
    }
    static sf_count_t write(const void *, sf_count_t, void *) { return 0; }
    static sf_count_t tell(void *user) { return of(user).tell(); }
};

// As openStream, from the first bytes that have arrived: MPEG to libmpg123,
// everything else to libsndfile, by content alone.
std::unique_ptr<Decoder> openForwardStream(std::unique_ptr<ForwardInput> input,
                                           DecoderError &error) {
    auto reader = std::make_unique<ForwardReader>(std::move(input));
    const std::vector<unsigned char> head = reader->peek(0, kMpegScanBytes);
    error = head.empty() && reader->unreadable() ? DecoderError::FileOpen : DecoderError::Format;
    if (head.empty())
        return nullptr;
    const uint64_t tags = id3v2TagsSize(head.data(), head.size());
    const std::vector<unsigned char> body = tags < ForwardReader::kMaxKeptBytes
                                                ? reader->peek(tags, kMpegScanBytes)
                                                : std::vector<unsigned char>();
    const bool bodyIsRest =
        body.size() < kMpegScanBytes && tags + body.size() < ForwardReader::kMaxKeptBytes;
    const bool isModule = head.size() < kMpegScanBytes
                              ? looksLikeModule(head.data(), head.size(), head.size())
                              : looksLikeModuleOfUnknownSize(head.data(), head.size());
    std::unique_ptr<Decoder> inner;
    if (beginsWithMpegSync(body.data(), body.size())) {
        if (isModule || !mpegFramesAt(body.data(), body.size(), 0, bodyIsRest))
            return nullptr;
        // libmpg123 reads it straight through from the start.
        reader->stopKeeping();
        inner = openMpegDecoder(*reader, error);
    } else {
        SF_INFO info;
        std::memset(&info, 0, sizeof info);
        SndfileHandle sf(sf_open_virtual(ForwardIo::io(), SFM_READ, &info, reader.get()));
        if (reader->outOfMemory())
            throw std::bad_alloc();
        if (!sf || (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG ||
            !playableStreamFormat(info.samplerate, info.channels))
            return nullptr;
        reader->stopKeeping();
        sf_command(sf.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
        inner = std::make_unique<SndfileDecoder>(std::move(sf), info);
    }
    if (!inner)
        return nullptr;
    auto decoder = std::make_unique<ForwardDecoder>(std::move(reader), std::move(inner));
    error = DecoderError::None;
    return decoder;
}

} // namespace

std::unique_ptr<Decoder> openStreamDecoder(const char *path, DecoderError &error) {
    try {
        return openStream(path, error);
    } catch (const std::bad_alloc &) {
        error = DecoderError::Memory;
    } catch (...) {
        error = DecoderError::Unknown;
    }
    return nullptr;
}

std::unique_ptr<Decoder> openForwardStreamDecoder(std::unique_ptr<ForwardInput> input,
                                                  DecoderError &error) {
    try {
        return openForwardStream(std::move(input), error);
    } catch (const std::bad_alloc &) {
        error = DecoderError::Memory;
    } catch (...) {
        error = DecoderError::Unknown;
    }
    return nullptr;
}

} // namespace engine
