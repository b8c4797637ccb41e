/*
 * Builds small audio files byte by byte for the player tests. It writes 16-bit PCM WAV files
 * filled from a per-sample callback, and its tone and noise writers feed that writer from
 * interleaved sample buffers. It also writes a four-channel module with one looping sample, and
 * plain text. Each writer assembles the whole file in memory and passes it to WriteAll, which
 * returns false when the file can't be opened or is written short.
 */
#include "TestAudioFiles.h"

#include "TestSignals.h"

#include <QByteArray>
#include <QFile>

#include <cmath>

namespace {

// Appends the low bytes of value, least significant first: 0x1234 with bytes 2 gives 0x34, then
// 0x12.
void PutLe(QByteArray &out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xff));
}

bool WriteAll(const QString &path, const QByteArray &data) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(data) == data.size();
}

} // namespace

bool WriteWav(const QString &path, int rate, int channels, int frames,
              const std::function<int16_t(int, int)> &sample) {
    // Each sample is two bytes, so one second of stereo at 44100 Hz is 44100*2*2 = 176400 bytes.
    const uint32_t dataBytes = static_cast<uint32_t>(frames) * channels * 2;
    QByteArray out;
    out.append("RIFF");
    // The RIFF size counts everything after its own eight bytes: the 36 header bytes still to come
    // plus the data.
    PutLe(out, 36 + dataBytes, 4);
    out.append("WAVEfmt ");
    PutLe(out, 16, 4);
    PutLe(out, 1, 2); // PCM
    PutLe(out, channels, 2);
    PutLe(out, rate, 4);
    PutLe(out, rate * channels * 2, 4);
    PutLe(out, channels * 2, 2);
    PutLe(out, 16, 2);
    out.append("data");
    PutLe(out, dataBytes, 4);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            PutLe(out, static_cast<uint16_t>(sample(f, c)), 2);
    return WriteAll(path, out);
}

bool WriteToneWav(const QString &path, double seconds, double hz, int peak, int channels, int rate) {
    // The frame count is truncated: 0.5 s at 44100 Hz gives 22050 frames.
    const int frames = static_cast<int>(seconds * rate);
    const testsupport::Samples16 s = testsupport::Tone(frames, channels, hz, peak, rate);
    return WriteWav(path, rate, channels, frames,
                    [&](int f, int c) { return s[static_cast<size_t>(f * channels + c)]; });
}

bool WriteTextFile(const QString &path, const QByteArray &text) { return WriteAll(path, text); }

bool WriteTinyModule(const QString &path) {
    QByteArray out;
    out.append(QByteArray("tiny test module").leftJustified(20, '\0'));
    const int sampleWords = 16; // 32 bytes: one period of a square wave
    for (int s = 0; s < 31; ++s) {
        out.append(QByteArray(22, '\0'));  // sample name
        if (s == 0) {
            // Sample 1 is 16 words (32 bytes) long and loops over its whole length.
            out.append(char(0)).append(char(sampleWords)); // length in words, big-endian
            out.append(char(0));                             // finetune
            out.append(char(64));                            // volume
            out.append(char(0)).append(char(0));             // loop start
            out.append(char(0)).append(char(sampleWords));   // loop length
        } else {
            out.append(QByteArray(6, '\0'));
            out.append(char(0)).append(char(1)); // loop length 1 word: no loop
        }
    }
    out.append(char(1));   // song length: one position
    out.append(char(127)); // restart byte
    // All order entries are zero, so the single position plays pattern 0.
    QByteArray order(128, '\0');
    out.append(order);
    // This tag lands at offset 20 + 31*30 + 2 + 128 = 1080.
    out.append("M.K.");
    // Pattern 0: row 0, channel 1 plays sample 1 at period 428 (C-2).
    QByteArray pattern(64 * 4 * 4, '\0');
    const int period = 428;
    // 428 is 0x1AC, so the cell is 01 AC 10 00. The sample number is split across the high nibbles
    // of bytes 0 and 2, and the period takes the remaining bits.
    pattern[0] = static_cast<char>(((1 & 0xf0)) | ((period >> 8) & 0x0f));
    pattern[1] = static_cast<char>(period & 0xff);
    pattern[2] = static_cast<char>((1 & 0x0f) << 4);
    pattern[3] = 0;
    out.append(pattern);
    for (int i = 0; i < sampleWords * 2; ++i)
        out.append(static_cast<char>(i < sampleWords ? 100 : -100));
    return WriteAll(path, out);
}

bool WriteNoiseWav(const QString &path, double seconds, int peak, int rate) {
    const int frames = static_cast<int>(seconds * rate);
    // The noise is always stereo, so sample (f, c) sits at index 2f + c.
    const testsupport::Samples16 s = testsupport::WhiteNoise(frames, 2, peak);
    return WriteWav(path, rate, 2, frames,
                    [&](int f, int c) { return s[static_cast<size_t>(2 * f + c)]; });
}
