// The texts a user hands the programs besides sound: a listening journal and
// a preset, each read as it would be from a file. Besides not crashing, a
// text that is accepted must read back the same from the text written for it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Journal.h"
#include "PresetFile.h"

namespace {

[[noreturn]] void Broken(const char *what) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::string error;
    Journal journal;
    if (Journal::Parse(text, journal, error)) {
        Journal again;
        if (!Journal::Parse(journal.Text(), again, error))
            Broken("an accepted journal's own text is refused");
        if (again.Text() != journal.Text())
            Broken("a journal reads back otherwise");
    } else if (error.empty() || error.find('\n') != std::string::npos) {
        Broken("a refused journal is not said in one line");
    }
    StageSettings settings;
    if (ParsePresetText(text, settings, error)) {
        StageSettings again;
        if (!ParsePresetText(PresetText(settings), again, error) || !(again == settings))
            Broken("a preset reads back otherwise");
    } else if (error.empty() || error.find('\n') != std::string::npos) {
        Broken("a refused preset is not said in one line");
    }
    return 0;
}
