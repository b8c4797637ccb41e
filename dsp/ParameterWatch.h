// What a stage tells about the parameters it runs a block with, for a recorder
// of what was heard (the listening journal). A stage reads each parameter
// once per block, uses that value for the whole block and, when a watch is
// set, reports the values before the block runs whenever they differ from the
// ones it reported last (and on its first block after prepare). Rendering
// thread: the report allocates nothing and takes no lock.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

class Stage;

// The parameters a stage ran one block with, in the stage's own order (each
// stage names them where it reports them).
struct StageParameters {
    static constexpr int kMaxValues = 6;
    // Which kind of parameters these are, per stage (0 for every stage now; a
    // stage with modes reports each mode as a kind of its own).
    uint32_t kind = 0;
    // For parameters that travel as published sets (the equalizer's combined
    // filter): the set's publication number; 0 otherwise.
    uint32_t publication = 0;
    uint32_t count = 0;
    double values[kMaxValues] = {};

    // The same bits throughout (NaN included).
    bool operator==(const StageParameters &o) const {
        return kind == o.kind && publication == o.publication && count == o.count &&
               std::memcmp(values, o.values, sizeof values) == 0;
    }
};

// The parameters of a stage that has one kind of them, in its order.
inline StageParameters ParametersOf(std::initializer_list<double> values) {
    StageParameters p;
    for (double v : values)
        if (p.count < StageParameters::kMaxValues)
            p.values[p.count++] = v;
    return p;
}

class ParameterWatch {
public:
    // Rendering thread, before the block runs: stage (the object that
    // reports) runs from this block on with these values.
    virtual void ParametersInForce(const Stage *stage,
                                   const StageParameters &parameters) noexcept = 0;

protected:
    ParameterWatch() = default;
    ~ParameterWatch() = default;
};
