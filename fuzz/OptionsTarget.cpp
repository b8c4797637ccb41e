// eqrender's command line: the input split at NUL bytes into arguments.
// Besides not crashing, the parser's result must hold together.
#include "RenderOptions.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Broken(const char *what) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> args;
    std::string current;
    // Each NUL closes an argument, so NULs in a row give empty arguments: the bytes a, NUL, NUL, b
    // become "a", "" and "b".
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    // An unterminated last argument is kept only when not empty, so an input ending in NUL adds no
    // empty argument and an empty input gives no arguments at all.
    if (!current.empty())
        args.push_back(current);

    ParsedCommandLine parsed = ParseRenderCommandLine(args);
    switch (parsed.outcome) {
    case ParsedCommandLine::Outcome::Render: {
        const RenderOptions &o = parsed.options;
        // The forms are told apart in this order: --response excludes all render work, --journal
        // stands in for INPUT and still needs OUTPUT, and any other render needs both.
        if (o.response) {
            // Prints the equalizer's response and renders nothing.
            if (!o.input.empty() || !o.output.empty() || o.stats || o.echo || o.delayEcho || o.reverb ||
                o.autoGain || o.rate || o.seconds)
                Broken("--response with something to render");
        } else if (!o.journal.empty()) {
            // The journal names the input.
            if (!o.input.empty() || o.output.empty() || o.echo || o.delayEcho || o.reverb ||
                o.autoGain || o.rate || o.seconds || o.start || o.stats || !o.preset.empty())
                Broken("--journal with an INPUT, without OUTPUT, or with other options");
        } else if (o.input.empty() || o.output.empty()) {
            Broken("a render without INPUT or OUTPUT");
        }
        // These ranges hold for every accepted render, whichever of the three forms above it took.
        if (o.blockFrames < 1 || o.blockFrames > MaxBlockFrames)
            Broken("--block out of range");
        if (o.seconds && !(std::isfinite(*o.seconds) && *o.seconds > 0.0 && *o.seconds <= MaxSeconds))
            Broken("--seconds out of range");
        if (o.rate && (*o.rate < 100 || *o.rate > 100000))
            Broken("--rate out of range");
        // A --quality must both lie within 0 .. 1 and go with an output type that
        // OutputTypeIsCompressed accepts; either alone is not enough.
        if (o.quality &&
            !(*o.quality >= 0.0 && *o.quality <= 1.0 && OutputTypeIsCompressed(o.outputType)))
            Broken("--quality out of range or for an uncompressed type");
        break;
    }
    case ParsedCommandLine::Outcome::UsageError:
        if (parsed.error.empty())
            Broken("a usage error without a message");
        if (parsed.error.find('\n') != std::string::npos)
            Broken("a usage error message of more than one line");
        break;
    case ParsedCommandLine::Outcome::Help:
    case ParsedCommandLine::Outcome::Version:
        break;
    }
    return 0;
}
