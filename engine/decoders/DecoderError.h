// Why a decoder could not be opened. The engine turns it into its own error
// code in one place (engine/src/ErrorState.h); the decoders know nothing of
// the engine's public codes.
#pragma once

namespace engine {

enum class DecoderError {
    None,         // opened
    FileOpen,     // missing, not a regular file, unreadable
    Format,       // no format the decoder plays, or a format it refuses
    IllegalParam, // a parameter out of range (a module's output rate)
    TooLarge,     // a module file over the size limit
    Memory,       // out of memory
    Unknown,      // anything else
};

} // namespace engine
