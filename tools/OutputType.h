// The kinds of file eqrender writes: what -t names them and which file name
// extensions say them. Which library format each one is written as is
// PcmOutput's business.
#pragma once

#include <optional>
#include <string>

enum class OutputType { Raw, Wav, Flac, Ogg, Opus, Mp3, Aiff, W64, Rf64, Caf };

// The type that -t TYPE names (wav, flac, ogg, opus, mp3, aiff, w64, rf64,
// caf, raw; any case), if any.
std::optional<OutputType> OutputTypeNamed(const std::string &name);
// The type that a file name's extension says (.wav, .flac, .ogg or .oga,
// .opus, .mp3, .aiff or .aif, .w64, .rf64, .caf, .raw; any case), if any.
std::optional<OutputType> OutputTypeOfPath(const std::string &path);
// The type's name as -t takes it.
const char *OutputTypeName(OutputType type);
// "wav, flac, ..., raw": the names -t takes, for messages and the help.
std::string OutputTypeNames();
// Whether --quality means anything for it (a compressed format).
bool OutputTypeIsCompressed(OutputType type);
