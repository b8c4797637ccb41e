// Writes the fuzz targets' starting inputs from the fixtures the tests make:
// sound files of each stream format in a few layouts, the tests' tiny
// modules and a small module of each other kind, and typical command lines.
// MP3s are added by make-seeds.sh with lame, as the tests make them.
//
//   fuzz_seed_writer FOLDER   (writes FOLDER/stream, FOLDER/module, FOLDER/options)
#include "DecoderFixtures.h"
#include "Journal.h"
#include "PresetFile.h"
#include "RenderFixtures.h"
#include "SoundFiles.h"

#include <sndfile.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Little-endian writers: Put16le(b, 0x1234) appends 0x34 then 0x12; Put32le splits its value into
// two such halves, low half first.
void Put16le(Bytes &b, unsigned v) { b.push_back(v & 0xFF); b.push_back((v >> 8) & 0xFF); }
void Put32le(Bytes &b, uint32_t v) { Put16le(b, v & 0xFFFF); Put16le(b, v >> 16); }
// Writes exactly width bytes: text longer than width is cut, shorter text is followed by zeros, so
// fixed-size name fields always keep their length.
void PutText(Bytes &b, const char *text, size_t width) {
    size_t n = std::strlen(text);
    for (size_t i = 0; i < width; ++i)
        b.push_back(i < n ? static_cast<unsigned char>(text[i]) : 0);
}
// Resizes, so it also cuts a longer buffer back: each block written before a PadTo must end at or
// before that offset or its tail is lost.
void PadTo(Bytes &b, size_t size) { b.resize(size, 0); }
// A 32-byte square wave, signed or unsigned 8-bit.
void PutSquare(Bytes &b, bool isSigned) {
    // Signed gives 16 bytes of 60 then 16 of -60 (stored as 196); unsigned adds 128 to each,
    // giving 188 and 68.
    for (int i = 0; i < 32; ++i)
        b.push_back(static_cast<unsigned char>((i < 16 ? 60 : -60) + (isSigned ? 0 : 128)));
}

// Scream Tracker 3: two channels, one sample, one pattern with one note at speed 1.
Bytes S3m() {
    Bytes m;
    PutText(m, "seed s3m", 28);
    m.push_back(0x1A); m.push_back(16); Put16le(m, 0);
    Put16le(m, 2); Put16le(m, 1); Put16le(m, 1); Put16le(m, 0); Put16le(m, 0x1320); Put16le(m, 2);
    PutText(m, "SCRM", 4);
    m.push_back(64); m.push_back(1); m.push_back(125); m.push_back(0xB0); m.push_back(0); m.push_back(0);
    PadTo(m, 0x40);
    // Of the 32 channel slots only the first two differ from 255, matching the two channels the
    // module uses.
    for (int c = 0; c < 32; ++c)
        m.push_back(c == 0 ? 0 : c == 1 ? 8 : 255);
    m.push_back(0); m.push_back(255);                // orders
    // Offsets are stored in 16-byte units: 0x70/16 = 7 and 0xC0/16 = 12, and the PadTo calls below
    // make the blocks start exactly there.
    Put16le(m, 0x70 / 16); Put16le(m, 0xC0 / 16);    // instrument, pattern
    PadTo(m, 0x70);
    m.push_back(1); PutText(m, "square", 12);        // instrument at 0x70
    // The sample data lies at 0x110/16 = 17 units, where the PadTo just before PutSquare puts it.
    m.push_back(0); Put16le(m, 0x110 / 16);          // sample data paragraph
    Put32le(m, 32); Put32le(m, 0); Put32le(m, 32);
    m.push_back(64); m.push_back(0); m.push_back(0); m.push_back(1);
    // The instrument block runs from 0x70 to 0xC0: its fields fill 36 bytes, PadTo brings it to
    // 0x70 + 0x30, and the name plus tag add the last 32.
    Put32le(m, 8363); PadTo(m, 0x70 + 0x30); PutText(m, "square", 28); PutText(m, "SCRS", 4);
    PadTo(m, 0xC0);
    Bytes pattern = {0x20, 0x40, 0x01, 0x00};        // row 0: C-4, sample 1
    // Each 0 byte ends a row, so row 0's four bytes plus 63 zeros make 64 rows.
    pattern.resize(4 + 63, 0);                       // rows 1..63 empty
    // The length field counts itself: 67 pattern bytes plus its own 2 give 69, so the pattern ends
    // at 0xC0 + 69 = 0x105, before the 0x110 padding.
    Put16le(m, static_cast<unsigned>(pattern.size() + 2));
    m.insert(m.end(), pattern.begin(), pattern.end());
    PadTo(m, 0x110);
    PutSquare(m, false);
    return m;
}

// FastTracker 2: two channels, one instrument with one looped sample, 16 rows.
Bytes Xm() {
    Bytes m;
    PutText(m, "Extended Module: ", 17); PutText(m, "seed xm", 20); m.push_back(0x1A);
    PutText(m, "eqplayer", 20); Put16le(m, 0x0104);
    // 276 counts from its own field: 4 bytes, eight 16-bit fields and the 256-byte order table.
    Put32le(m, 276); Put16le(m, 1); Put16le(m, 0); Put16le(m, 2); Put16le(m, 1); Put16le(m, 1);
    Put16le(m, 1); Put16le(m, 1); Put16le(m, 125);
    Bytes orders(256, 0);
    m.insert(m.end(), orders.begin(), orders.end());
    // With two channels each row has two entries and a lone 0x80 is an empty one: row 0 is the
    // note then an empty entry, rows 1..15 two empties each, 34 bytes in all.
    Bytes rows = {0x83, 49, 1, 0x80};                // C-4, instrument 1; empty
    for (int r = 1; r < 16; ++r)
        rows.insert(rows.end(), {0x80, 0x80});
    // 9 is this pattern header's own size, 4 + 1 + 2 + 2 bytes; the packed size that follows is
    // rows.size(), 34.
    Put32le(m, 9); m.push_back(0); Put16le(m, 16); Put16le(m, static_cast<unsigned>(rows.size()));
    m.insert(m.end(), rows.begin(), rows.end());
    const size_t instrument = m.size();
    // 263 is the instrument header's size counted from its start; PadTo(instrument + 263)
    // zero-fills up to it, so the sample header begins right after.
    Put32le(m, 263); PutText(m, "square", 22); m.push_back(0); Put16le(m, 1);
    // 40 matches the sample header written below: three 32-bit fields, six single bytes and the
    // 22-byte name.
    Put32le(m, 40);
    PadTo(m, instrument + 263);                      // key map, envelopes, vibrato: all 0
    Put32le(m, 32); Put32le(m, 0); Put32le(m, 32);  // sample: length, loop
    m.push_back(64); m.push_back(0); m.push_back(1); m.push_back(128); m.push_back(0); m.push_back(0);
    PutText(m, "square", 22);
    // Sample bytes are stored as differences from the one before: 60, fifteen 0s, then -60 - 60 =
    // -120 (stored as 136), then fifteen 0s.
    int previous = 0;                                // 8-bit deltas
    for (int i = 0; i < 32; ++i) {
        int v = i < 16 ? 60 : -60;
        m.push_back(static_cast<unsigned char>(v - previous));
        previous = v;
    }
    return m;
}

// Impulse Tracker: sample mode, one sample, one pattern of 16 rows.
Bytes It() {
    Bytes m;
    PutText(m, "IMPM", 4); PutText(m, "seed it", 26); Put16le(m, 0x1004);
    Put16le(m, 2); Put16le(m, 0); Put16le(m, 1); Put16le(m, 1);
    Put16le(m, 0x0214); Put16le(m, 0x0214); Put16le(m, 0x09); Put16le(m, 0);
    m.push_back(128); m.push_back(48); m.push_back(1); m.push_back(125); m.push_back(128); m.push_back(0);
    Put16le(m, 0); Put32le(m, 0); Put32le(m, 0);
    for (int c = 0; c < 64; ++c)
        m.push_back(c < 2 ? 32 : 160);               // panning; 128+ switches a channel off
    for (int c = 0; c < 64; ++c)
        m.push_back(64);
    m.push_back(0); m.push_back(255);                // orders
    // Offsets are computed, not padded to, so the layout must add up exactly: the header ends at
    // 0xCA = 202, the sample header takes 80 bytes, and the pattern's 8-byte header and 20 row
    // bytes put the sample data at 310.
    const uint32_t sampleAt = 0xCA, patternAt = sampleAt + 80, dataAt = patternAt + 8 + 20;
    Put32le(m, sampleAt); Put32le(m, patternAt);
    PutText(m, "IMPS", 4); PutText(m, "square", 12); m.push_back(0);
    m.push_back(64); m.push_back(0x11); m.push_back(64); PutText(m, "square", 26);
    m.push_back(1); m.push_back(0);
    Put32le(m, 32); Put32le(m, 0); Put32le(m, 32); Put32le(m, 8363); Put32le(m, 0); Put32le(m, 0);
    Put32le(m, dataAt); Put32le(m, 0);
    // Row 0 takes five bytes ending in 0 and each of the 15 added zeros ends an empty row, giving
    // the 16 rows and 20 bytes that the pattern header and dataAt count.
    Bytes rows = {0x81, 0x03, 60, 1, 0};             // channel 1: C-5, sample 1
    rows.resize(rows.size() + 15, 0);
    Put16le(m, static_cast<unsigned>(rows.size())); Put16le(m, 16); Put32le(m, 0);
    m.insert(m.end(), rows.begin(), rows.end());
    PutSquare(m, true);
    return m;
}

// MultiTracker: one sample, one track used by the first of two channels.
Bytes Mtm() {
    Bytes m;
    PutText(m, "MTM", 3); m.push_back(0x10); PutText(m, "seed mtm", 20);
    Put16le(m, 1); m.push_back(0); m.push_back(0); Put16le(m, 0);
    m.push_back(1); m.push_back(0); m.push_back(64); m.push_back(2);
    for (int c = 0; c < 32; ++c)
        m.push_back(c % 2 ? 12 : 3);
    PutText(m, "square", 22); Put32le(m, 32); Put32le(m, 0); Put32le(m, 32); m.push_back(0); m.push_back(64);
    m.push_back(0);
    Bytes orders(128, 0);
    m.insert(m.end(), orders.begin(), orders.end());
    Bytes track(192, 0);
    track[0] = static_cast<unsigned char>(25 << 2); // note, instrument 1 (high bits 0)
    track[1] = 0x10;                                 // instrument 1 (low nibble), no effect
    m.insert(m.end(), track.begin(), track.end());
    Put16le(m, 1);                                   // pattern 0: track 1 on channel 1
    for (int c = 1; c < 32; ++c)
        Put16le(m, 0);
    PutSquare(m, false);
    return m;
}

// Puts a NUL between arguments and none after the last, so {"a", "b"} becomes a, NUL, b, which
// OptionsTarget splits back into the same two arguments.
std::string Join(const std::vector<std::string> &args) {
    std::string text;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0)
            text += '\0';
        text += args[i];
    }
    return text;
}

void WriteText(const std::string &path, const std::string &text) {
    dectest::writeBytes(path, Bytes(text.begin(), text.end()));
}

// Replaces four bytes in place, low byte first; at + 4 must not pass the end, as operator[] does
// no bounds check.
void Overwrite32le(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seed_writer FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    try {
        // mkdir's result is not checked, so an existing FOLDER or subfolder is simply reused.
        for (const char *sub : {"", "/stream", "/module", "/options", "/settings"})
            mkdir((folder + sub).c_str(), 0755);
        const std::string stream = folder + "/stream/", module = folder + "/module/";

        // Short, so that libFuzzer's length limit (the largest seed) stays small.
        const size_t frames = 600;
        const auto stereo = dectest::testSignal(frames, 2, 1);
        const auto mono = dectest::testSignal(frames, 1, 2);
        struct Kind {
            const char *name;
            int format;
            int rate;
        } kinds[] = {
            {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100},
            {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 22050},
            {"pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000},
            {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100},
            {"ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 44100},
            {"msadpcm.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 44100},
            {"ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 8000},
            {"ext.wavex", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 44100},
            {"pcm16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100},
            {"pcm8.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 11025},
            {"float.aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 44100},
            {"pcm16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100},
            {"pcm24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 96000},
            {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100},
            {"opus.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000},
            {"double.w64", SF_FORMAT_W64 | SF_FORMAT_DOUBLE, 44100},
            {"float.rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, 44100},
            {"pcm24.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_24, 44100},
            {"ulaw.au", SF_FORMAT_AU | SF_FORMAT_ULAW, 8000},
        };
        // Each of the 19 kinds gives a stereo- and a mono- file, 38 stream seeds; the format is
        // the libsndfile major type ORed with its encoding.
        for (const Kind &k : kinds) {
            testsupport::WriteSoundFile(stream + "stereo-" + k.name, k.format, k.rate, 2, stereo);
            testsupport::WriteSoundFile(stream + "mono-" + k.name, k.format, k.rate, 1, mono);
        }
        // What an interrupted writer leaves: the data chunk says 0 bytes.
        Bytes wav = dectest::readBytes(stream + "stereo-pcm16.wav");
        // The plain 44-byte WAV header layout is taken: the RIFF size at byte 4 becomes 36, a file
        // with no data, and the data size at byte 40 becomes 0, while the sample bytes stay after
        // the header.
        Bytes zero = wav;
        Overwrite32le(zero, 4, 36);
        Overwrite32le(zero, 40, 0);
        dectest::writeBytes(stream + "zero-length-data.wav", zero);
        // A file cut in the middle of its audio.
        dectest::writeBytes(stream + "cut.wav", Bytes(wav.begin(), wav.begin() + static_cast<long>(wav.size() / 2)));

        dectest::writeBytes(module + "decoder-test.mod", dectest::tinyModule());
        dectest::writeBytes(module + "decoder-test-extra.mod", dectest::tinyModule(dectest::randomBytes(64, 3)));
        // TinyModule returns uint8_t bytes, copied into the unsigned char Bytes that writeBytes
        // takes.
        std::vector<uint8_t> render = TinyModule();
        dectest::writeBytes(module + "render-test.mod", Bytes(render.begin(), render.end()));
        dectest::writeBytes(module + "seed.s3m", S3m());
        dectest::writeBytes(module + "seed.xm", Xm());
        dectest::writeBytes(module + "seed.it", It());
        dectest::writeBytes(module + "seed.mtm", Mtm());

        // Written as options/line-0 .. line-7, each joined by Join into the NUL-separated form
        // that OptionsTarget splits.
        const std::vector<std::vector<std::string>> lines = {
            {"in.wav", "out.wav"},
            {"--help"},
            {"in.mod", "-", "--seconds", "2.5", "--block", "7"},
            {"in.wav", "out.wav", "--eq", "6,-4,3,0,-2,5,-6,2,4,-3", "--amp", "-30", "--echo",
             "--delay-echo", "60,0.4", "--reverb", "140,0.25", "--autogain", "--rate", "30000"},
            {"--seconds=1e3", "--", "-in.wav", "out.wav"},
            {"in.wav", "out.wav", "--reverb", "2001,0.5"},
            {"-", "-", "-t", "ogg", "--quality", "0.4", "--start", "0.7"},
            {"in.wav", "out.mp3", "-V"},
        };
        for (size_t i = 0; i < lines.size(); ++i)
            WriteText(folder + "/options/line-" + std::to_string(i), Join(lines[i]));

        // A preset and a journal with a change of every kind.
        WriteText(folder + "/settings/start.preset", PresetText(StartSettings()));
        Journal journal;
        journal.source = {"/music/song.flac", 123456, 1797548651510622182, 44100, false};
        journal.settings.on[StageEqualizer] = true;
        journal.equalizerCarry.out[3] = {-12.5, 3.25};
        const JournalChange::Kind changeKinds[] = {
            JournalChange::Kind::Chain,           JournalChange::Kind::Equalizer,
            JournalChange::Kind::EqualizerFilter, JournalChange::Kind::EqualizerMode,
            JournalChange::Kind::AdjustableEcho,  JournalChange::Kind::Reverb,
            JournalChange::Kind::Pitch,           JournalChange::Kind::Seek,
            JournalChange::Kind::Volume};
        // Positions step by 1000 from 1100 to 9100, so each change lies at or after the one before
        // it, whichever position its kind uses, as Journal::Parse requires.
        uint64_t at = 100;
        for (JournalChange::Kind kind : changeKinds) {
            // Every field is filled for every kind; ChangeLine writes only the ones its kind uses.
            JournalChange c;
            c.kind = kind;
            c.frame = c.output = at += 1000;
            c.chain = {StageReverb, StageEqualizer};
            c.bandGains[2] = -3;
            c.filter = {0.01, 0.02, 0.5, 0.9};
            c.mode = EqualizerMode::Accurate;
            c.delayMs = 240;
            c.decay = 0.37;
            // 30000 and 0.5 are exact floats, so ReadPitch's round-trip test and the volume read
            // give the same values back.
            c.pitchHz = 30000.0f;
            c.seekTarget = c.seekLanded = 5000;
            c.volume = 0.5f;
            journal.changes.push_back(c);
        }
        // The end lies after the last change at 9100, as Parse requires of it.
        journal.endOutput = 20000;
        WriteText(folder + "/settings/every-kind.eqjournal", journal.Text());
    } catch (const std::exception &failure) {
        // Any exception from the fixture writers ends the run with status 1, keeping whatever was
        // written so far.
        std::fprintf(stderr, "fuzz_seed_writer: %s\n", failure.what());
        return 1;
    }
    return 0;
}
