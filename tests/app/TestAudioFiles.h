// Small audio files written by the tests themselves.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

// A 16-bit PCM WAV file; sample(frame, channel) gives each sample.
bool WriteWav(const QString &path, int rate, int channels, int frames,
              const std::function<int16_t(int frame, int channel)> &sample);

// A stereo sine tone of the given frequency and peak.
bool WriteToneWav(const QString &path, double seconds, double hz = 1000.0, int peak = 8000,
                  int channels = 2, int rate = 44100);

// A file that no decoder accepts.
bool WriteTextFile(const QString &path, const QByteArray &text);

// A four-channel ProTracker module ("M.K.") with one pattern that plays one
// looping square-wave sample on channel 1.
bool WriteTinyModule(const QString &path);

// Stereo white noise (a fixed pseudo-random sequence) of the given peak:
// every block differs from every other, so a stage's state shows whether it
// ran.
bool WriteNoiseWav(const QString &path, double seconds, int peak = 3000, int rate = 44100);
