// A listening journal: which file played, the settings in force at its first
// frame, the state a stage carried in from before it, and every change to the
// sound at the frame where the engine's output thread applied it. The window
// keeps one for the file it plays (JournalRecorder); eqrender --journal and
// the window's "Render what you heard..." replay it bit for bit
// (JournalReplay). On disk it is JSON Lines, described in docs/JOURNAL.md:
// one header line, one line per change, one closing line.
//
// Positions. A file plays in segments: the first starts where the file
// starts, each seek starts another. Within a segment
//   frame   counts the source frames read (at the file's own rate), from the
//           segment's first frame on, through a looping module's passes;
//   output  counts the frames the channel delivered (after the pitch's
//           resampling), from 0.
// A stage's change lies at the frame of the first block that ran with it; a
// new pitch, a seek and a new output volume at the output frames delivered
// before them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "CombinedHandOver.h"
#include "DspBasics.h"
#include "EqualizerMode.h"
#include "StageSettings.h"

constexpr int JournalVersion = 1;

// The file the journal is of, as it was when it played.
struct JournalSource {
    std::string path; // absolute
    uint64_t size = 0;
    int64_t mtimeNs = 0; // modification time, nanoseconds since the epoch
    uint32_t rate = 0;   // its own rate in Hz
    bool module = false; // played as a (looping) module
};

// One change. kind says which fields mean something.
struct JournalChange {
    enum class Kind {
        Chain,           // the stages that run, in their order: chain
        Equalizer,       // the equalizer designed from bandGains and amplification
        EqualizerFilter, // the equalizer's combined filter, exactly: filter
        EqualizerMode,   // which filter the equalizer runs: mode
        AdjustableEcho,  // delayMs, decay
        Reverb,          // delayMs, decay
        Pitch,           // pitchHz (at output)
        Seek,            // to seekTarget, reaching seekLanded (at output): a new segment,
                         // which starts at pitchHz (0: the file's own rate)
        Volume,          // the output volume the frames are scaled by from output on
                         // (1 until the first one; it goes on across seeks)
    };
    Kind kind = Kind::Chain;
    uint64_t frame = 0;  // stage changes
    uint64_t output = 0; // Pitch, Seek and Volume
    std::vector<StageId> chain;
    std::array<int32_t, BandCount> bandGains{};
    int32_t amplification = 0;
    CombinedCoefficients filter{};
    ::EqualizerMode mode = ::EqualizerMode::Combined;
    int32_t delayMs = 0;
    double decay = 0.0;
    float pitchHz = 0.0f;
    uint64_t seekTarget = 0;
    uint64_t seekLanded = 0;
    float volume = 1.0f; // 0 .. 1

    bool IsStageChange() const {
        return kind != Kind::Pitch && kind != Kind::Seek && kind != Kind::Volume;
    }
};

// The equalizer's filter history at the file's first frame (the four frames
// in and out that its recursion reads); it continues from the previous file.
struct EqualizerCarry {
    std::array<TStereoValue, 4> in{};
    std::array<TStereoValue, 4> out{};
};

struct Journal {
    JournalSource source;
    // In force at the first frame: the switches (the stages run in StageId
    // order unless a Chain change at the first frame says otherwise), every
    // parameter, and the pitch the file started at (0: its own rate).
    StageSettings settings;
    EqualizerCarry equalizerCarry;
    uint64_t startFrame = 0;            // where the first segment starts
    std::vector<JournalChange> changes; // in the order they were applied
    uint64_t endOutput = 0;             // output frames of the last segment at the end

    // The JSON Lines text (ends with a newline).
    std::string Text() const;
    // False, with one line in error (no newline), when the text is damaged,
    // of a newer version, or out of range; journal is then left as it was.
    static bool Parse(const std::string &text, Journal &journal, std::string &error);

    // Through a temporary file renamed onto path. False with "PATH: why".
    bool Save(const std::string &path, std::string &error) const;
    // Reads and parses; false with "PATH: why" (also "PATH: line N: why").
    static bool Load(const std::string &path, Journal &journal, std::string &error);

    // True when the source file is still the one that played (same size and
    // modification time); otherwise false with one line: it is gone, or it
    // has changed since ("... has changed since it was played (size ..., modified ...)").
    bool SourceUnchanged(std::string &error) const;
};
