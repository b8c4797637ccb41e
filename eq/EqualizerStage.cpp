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

void Equalizer::prepare(uint32_t rate) { Accurate.Prepare(rate); }

void Equalizer::reset() {
    ClearHistory();
    Accurate.Restart();
}

// One frame with any history depth; depths outside the arrays are held to them.
void Equalizer::FilterOneFrame(unsigned char *frame, int32_t depth) {
    const int32_t d = depth < 3 ? 3 : (depth > HistorySize ? HistorySize : depth);
    for (int32_t k = 1; k < d; ++k)
        InHistory[k - 1] = InHistory[k];
    InHistory[d - 1] = {static_cast<double>(ReadSample16(frame)),
                        static_cast<double>(ReadSample16(frame + 2))};
    const TStereoValue r = FilterFrame(InHistory[d - 1], InHistory[d - 2], InHistory[d - 3],
                                       OutHistory[d - 1], OutHistory[d - 2]);
    for (int32_t k = 1; k < d; ++k)
        OutHistory[k - 1] = OutHistory[k];
    OutHistory[d - 1] = r;
    WriteSample16(frame, static_cast<int32_t>(r.left));
    WriteSample16(frame + 2, static_cast<int32_t>(r.right));
}

// The usual depth of 4 with the history held in registers. Returns the index
// of the first frame not processed (the depth changed there, or the end).
uint32_t Equalizer::FilterDepthFour(unsigned char *frames, uint32_t first, uint32_t count) {
    TStereoValue in0 = InHistory[0], in1 = InHistory[1], in2 = InHistory[2], in3 = InHistory[3];
    TStereoValue out0 = OutHistory[0], out1 = OutHistory[1], out2 = OutHistory[2],
                 out3 = OutHistory[3];
    uint32_t i = first;
    for (; i < count; ++i) {
        if (HistoryDepth.load(std::memory_order_relaxed) != UsualDepth)
            break;
        unsigned char *frame = frames + 4 * static_cast<size_t>(i);
        const CombinedCoefficients c = PublishedCombined();
        in0 = in1;
        in1 = in2;
        in2 = in3;
        in3 = {static_cast<double>(ReadSample16(frame)),
               static_cast<double>(ReadSample16(frame + 2))};
        const TStereoValue r = {FilterSample(c, in3.left, in1.left, out3.left, out2.left),
                                FilterSample(c, in3.right, in1.right, out3.right, out2.right)};
        out0 = out1;
        out1 = out2;
        out2 = out3;
        out3 = r;
        WriteSample16(frame, static_cast<int32_t>(r.left));
        WriteSample16(frame + 2, static_cast<int32_t>(r.right));
    }
    InHistory[0] = in0;
    InHistory[1] = in1;
    InHistory[2] = in2;
    InHistory[3] = in3;
    OutHistory[0] = out0;
    OutHistory[1] = out1;
    OutHistory[2] = out2;
    OutHistory[3] = out3;
    return i;
}

void Equalizer::process(DspBlock block) {
    if (block.length == 0)
        return;
    if (Mode() == EqualizerMode::Accurate) {
        if (!AccurateRan) {
            Accurate.Restart();
            AccurateRan = true;
        }
        Accurate.Process(block.bytes, block.length / 4);
        return;
    }
    AccurateRan = false;
    unsigned char *frames = block.bytes;
    const uint32_t count = block.length / 4;
    uint32_t i = 0;
    while (i < count) {
        const int32_t depth = HistoryDepth.load(std::memory_order_relaxed);
        if (depth == UsualDepth) {
            i = FilterDepthFour(frames, i, count);
        } else {
            FilterOneFrame(frames + 4 * static_cast<size_t>(i), depth);
            ++i;
        }
    }
}
