// The equalizer's DSP procedure: every frame through the published combined
// filter, with the filter history kept in InHistory and OutHistory, or
// through the accurate cascade.
#include "EqualizerStage.h"

#include <cstddef>

#include "DspBasics.h"
#include "FilterStep.h"

namespace {
constexpr int32_t UsualDepth = 4;
} // namespace

void Equalizer::prepare(uint32_t rate) {
    Accurate.Prepare(rate);
    TellAgain();
}

void Equalizer::reset() {
    ClearHistory();
    Accurate.Restart();
}

// One frame with any history depth; depths outside the arrays are held to them.
void Equalizer::FilterOneFrame(unsigned char *frame, int32_t depth, const CombinedCoefficients &c) {
    const int32_t d = depth < 3 ? 3 : (depth > HistorySize ? HistorySize : depth);
    for (int32_t k = 1; k < d; ++k)
        InHistory[k - 1] = InHistory[k];
    InHistory[d - 1] = {static_cast<double>(ReadSample16(frame)),
                        static_cast<double>(ReadSample16(frame + 2))};
    const TStereoValue x0 = InHistory[d - 1], x2 = InHistory[d - 3];
    const TStereoValue y1 = OutHistory[d - 1], y2 = OutHistory[d - 2];
    const TStereoValue r = {FilterSample(c, x0.left, x2.left, y1.left, y2.left),
                            FilterSample(c, x0.right, x2.right, y1.right, y2.right)};
    for (int32_t k = 1; k < d; ++k)
        OutHistory[k - 1] = OutHistory[k];
    OutHistory[d - 1] = r;
    WriteSample16(frame, static_cast<int32_t>(r.left));
    WriteSample16(frame + 2, static_cast<int32_t>(r.right));
}

// The usual depth of 4 with the history held in registers, left and right
// as one pair.
void Equalizer::FilterDepthFour(unsigned char *frames, uint32_t count,
                                const CombinedCoefficients &c) {
    // In locals: the frames' bytes may alias the coefficients and the history.
    const CombinedPairs pairs = PairsOf(c);
    StereoPair in0 = LoadPair(InHistory[0]), in1 = LoadPair(InHistory[1]),
               in2 = LoadPair(InHistory[2]), in3 = LoadPair(InHistory[3]);
    StereoPair out0 = LoadPair(OutHistory[0]), out1 = LoadPair(OutHistory[1]),
               out2 = LoadPair(OutHistory[2]), out3 = LoadPair(OutHistory[3]);
    for (uint32_t i = 0; i < count; ++i) {
        unsigned char *frame = frames + 4 * static_cast<size_t>(i);
        in0 = in1;
        in1 = in2;
        in2 = in3;
        in3 = ReadFramePair(frame);
        const StereoPair r = FilterPair(pairs, in3, in1, out3, out2);
        out0 = out1;
        out1 = out2;
        out2 = out3;
        out3 = r;
        WriteFramePair(frame, r);
    }
    StorePair(InHistory[0], in0);
    StorePair(InHistory[1], in1);
    StorePair(InHistory[2], in2);
    StorePair(InHistory[3], in3);
    StorePair(OutHistory[0], out0);
    StorePair(OutHistory[1], out1);
    StorePair(OutHistory[2], out2);
    StorePair(OutHistory[3], out3);
}

void Equalizer::process(DspBlock block) {
    if (block.length == 0)
        return;
    if (Mode() == EqualizerMode::Accurate) {
        if (!AccurateRan) {
            Accurate.Restart();
            AccurateRan = true;
        }
        if (Watched()) {
            // The cascade's set is told by its publication number (the
            // window knows the sliders of each).
            StageParameters told;
            told.kind = 1;
            told.publication = Accurate.TakePublished();
            TellParameters(told);
        }
        Accurate.Process(block.bytes, block.length / 4);
        return;
    }
    AccurateRan = false;
    unsigned char *frames = block.bytes;
    const uint32_t count = block.length / 4;
    // The filter and the depth are read once: the whole block runs with one
    // published set.
    uint32_t publication = 0;
    const CombinedCoefficients c = PublishedCombined(publication);
    const int32_t depth = HistoryDepth.load(std::memory_order_relaxed);
    if (Watched()) {
        StageParameters told;
        told.publication = publication;
        told.count = 4;
        told.values[0] = c.TwoAlpha;
        told.values[1] = c.TwoBeta;
        told.values[2] = c.TwoGamma;
        told.values[3] = c.Amplification;
        TellParameters(told);
    }
    if (depth == UsualDepth) {
        FilterDepthFour(frames, count, c);
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        FilterOneFrame(frames + 4 * static_cast<size_t>(i), depth, c);
}
