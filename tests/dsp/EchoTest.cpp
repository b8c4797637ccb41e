/*
 * Tests of the fixed echo stage. Its ring of EchoRingSize frames stores each dry input, and that
 * many frames later half of it, rounded with ties to even, is added to the input with saturation.
 */
#include "DspTestSupport.h"

using EchoStage = DspState;
constexpr int32_t EchoRingSize = Echo::EchoRingSize;

// The echo at frame EchoRingSize does not come back a ring later, because the ring stored the dry
// silence there. After 3 * EchoRingSize + 5 frames the position has wrapped to 5.
TEST_F(EchoStage, ImpulseReturnsOnceAtHalfAfter11200Frames) {
    Samples s = Silence(3 * EchoRingSize + 5);
    s[0] = 1000;
    Process(echo, s);
    for (size_t f = 0; f < s.size() / 2; ++f) {
        const int16_t expected = f == 0 ? 1000 : (f == EchoRingSize ? 500 : 0);
        ASSERT_EQ(s[2 * f], expected) << "frame " << f;
        ASSERT_EQ(s[2 * f + 1], 0) << "frame " << f;
    }
    EXPECT_EQ(echo.EchoPos, 5);
}

// The stored sample, halved with ties to even, is added to the input 11200
// frames later; the sum saturates.
TEST_F(EchoStage, HalvesToEvenAndSaturates) {
    struct {
        int16_t stored, later, out;
    } const rows[] = {{3, 0, 2},          {5, 0, 2},          {1, 0, 0},
                      {-1, 0, 0},         {-3, 0, -2},        {32767, 0, 16384},
                      {-32768, 0, -16384}, {32767, 32767, 32767}, {-32768, -32768, -32768},
                      {32767, 16383, 32767}, {-5, 100, 98}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.stored);
        echo.prepare(44100);
        Samples s = Silence(EchoRingSize + 1);
        s[1] = row.stored; // right channel
        s[2 * EchoRingSize + 1] = row.later;
        Process(echo, s);
        EXPECT_EQ(s[2 * EchoRingSize + 1], row.out);
        // The ring keeps the dry input that arrived later, not the sum that was output.
        EXPECT_EQ(echo.EchoRing[0].right, row.later); // the dry input is stored
    }
}
