/*
 * Maps each output type to its -t name, its extensions and whether it is compressed, all through
 * one table, Types. Every lookup scans that table in order, and the table's order is also the
 * order OutputTypeNames lists them in.
 */
#include "OutputType.h"

#include <cstddef>
#include <strings.h>

namespace {

struct TypeEntry {
    OutputType type;
    const char *name;
    const char *extensions[2]; // without the dot; nullptr when there is no second
    bool compressed;
};

// In the order the help lists them.
const TypeEntry Types[] = {
    {OutputType::Wav, "wav", {"wav", nullptr}, false},
    {OutputType::Flac, "flac", {"flac", nullptr}, true},
    {OutputType::Ogg, "ogg", {"ogg", "oga"}, true},
    {OutputType::Opus, "opus", {"opus", nullptr}, true},
    {OutputType::Mp3, "mp3", {"mp3", nullptr}, true},
    {OutputType::Aiff, "aiff", {"aiff", "aif"}, false},
    {OutputType::W64, "w64", {"w64", nullptr}, false},
    {OutputType::Rf64, "rf64", {"rf64", nullptr}, false},
    {OutputType::Caf, "caf", {"caf", nullptr}, false},
    {OutputType::Raw, "raw", {"raw", nullptr}, false},
};

const TypeEntry &EntryOf(OutputType type) {
    for (const TypeEntry &entry : Types)
        if (entry.type == type)
            return entry;
    // A type missing from the table falls back to the first entry, wav.
    return Types[0];
}

} // namespace

std::optional<OutputType> OutputTypeNamed(const std::string &name) {
    for (const TypeEntry &entry : Types)
        if (strcasecmp(name.c_str(), entry.name) == 0)
            return entry.type;
    return std::nullopt;
}

std::optional<OutputType> OutputTypeOfPath(const std::string &path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    // A dot only in a directory name does not count: in "dir.d/out" the dot comes before the last
    // slash, so no type is found, while "out.WAV" gives Wav.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::nullopt;
    const std::string extension = path.substr(dot + 1);
    for (const TypeEntry &entry : Types)
        for (const char *known : entry.extensions)
            if (known && strcasecmp(extension.c_str(), known) == 0)
                return entry.type;
    return std::nullopt;
}

const char *OutputTypeName(OutputType type) { return EntryOf(type).name; }

std::string OutputTypeNames() {
    std::string names;
    for (const TypeEntry &entry : Types)
        names += std::string(names.empty() ? "" : ", ") + entry.name;
    return names;
}

bool OutputTypeIsCompressed(OutputType type) { return EntryOf(type).compressed; }
