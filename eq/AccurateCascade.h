// The accurate equalizer as the stage runs it: the window thread designs
// ten peaking sections for the stage's rate (AccurateDesign) and publishes
// them as one complete set; the audio thread runs every frame through the
// cascade and the output gain, saturates and rounds to 16 bits.
//
// A new set does not jump in: from the first frame of the first block that
// sees it, every
// coefficient and the output gain move in a straight line from the values
// in force to the new ones over RampSeconds of frames, counted frame by
// frame, so a render is the same whatever the blocks. Each set along the way
// is stable: a section's poles are stable for every point on the line
// between two stable sections (the stable region of a1, a2 is convex).
// The first set after a restart (a new registration, a mode switch) is taken
// at once.
//
// Threads: SetGains, Prepare and Restart on the window thread (Prepare and
// Restart only while the stage is not running); Process on the audio thread;
// Published on any thread.
#pragma once

#include <cstdint>

#include "CascadeCoefficients.h"
#include "DspBasics.h"
#include "SetHandOver.h"

class AccurateCascade {
public:
    static constexpr double RampSeconds = 0.020;

    // Flat (every gain 0 dB, output gain 1) for StageDesignRate, published.
    AccurateCascade();
    AccurateCascade(const AccurateCascade &) = delete;
    AccurateCascade &operator=(const AccurateCascade &) = delete;

    // Designs for the ten gains in dB (31 Hz first) and the linear output
    // gain at the rate in force, and publishes the set.
    void SetGains(const double gainsDb[CascadeSectionCount], double outputGain);
    // The rate of the frames to come (0: unknown, StageDesignRate is taken):
    // designs again for it when it differs, then Restart.
    void Prepare(uint32_t rate);
    // Back to silence: history cleared, the newest set taken at once.
    void Restart();

    // Rewrites count interleaved 16-bit stereo frames in place. A set
    // published since the last block is taken at the block's first frame.
    void Process(unsigned char *frames, uint32_t count);
    // Audio thread: takes a newer set now, as Process would; the number of
    // the publication in force from then on.
    uint32_t TakePublished();
    // How many sets have been published (any thread).
    uint32_t Publications() const { return HandOver.Publications(); }

    // The newest published set (any thread, without waiting).
    CascadeCoefficients Published() const { return HandOver.Read(); }
    // The rate the sections are designed for (window thread).
    double DesignRate() const { return Rate; }

private:
    void Design();
    void TakeNewest();
    void StepRamp();

    // Window thread.
    double Gains[CascadeSectionCount] = {};
    double OutputGain = 1;
    double Rate;
    SetHandOver<CascadeCoefficients> HandOver;

    // Audio thread (and Prepare/Restart while it does not run). The values
    // are the sections' b0, b1, b2, a1, a2 in turn, then the output gain.
    double Now[CascadeRampedValues] = {};
    double From[CascadeRampedValues] = {};
    double Target[CascadeRampedValues] = {};
    uint32_t RampLength = 0;
    uint32_t RampDone = 0; // frames of the ramp run; the ramp is over at RampLength
    uint32_t Seen = 0;     // the publication in Target
    bool TakeAtOnce = true;
    // x[n-1] and x[n-2] of each section's input, the last entry being the
    // last section's output.
    TStereoValue Last[CascadeSectionCount + 1] = {};
    TStereoValue BeforeLast[CascadeSectionCount + 1] = {};
};
