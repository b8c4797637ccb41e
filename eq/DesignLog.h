// The slider positions each of the last Size publications of a filter was
// designed from, so that a record of the filter in force (the listening
// journal) can name them. Window thread only.
#pragma once

#include <cstdint>

struct PositionsDesign {
    static constexpr int Bands = 10;
    uint32_t publication = 0;
    int32_t bandPositions[Bands] = {};
    int32_t ampPosition = 0;
    int32_t ampMaximum = 0;
};

class DesignLog {
public:
    static constexpr uint32_t Size = 1024;

    void Note(const PositionsDesign &design) { Entries[design.publication % Size] = design; }
    // False when publication was not designed from positions, or too long ago.
    bool Find(uint32_t publication, PositionsDesign &design) const {
        const PositionsDesign &d = Entries[publication % Size];
        if (publication == 0 || d.publication != publication)
            return false;
        design = d;
        return true;
    }

private:
    PositionsDesign Entries[Size];
};
