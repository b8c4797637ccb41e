// Why an output could not be opened. The engine turns it into its own error
// code in one place (ErrorState.h); the outputs know nothing of the engine's
// public codes.
#pragma once

namespace engine {

enum class OutputError {
    None,     // opened
    NoDevice, // no sound server or device could be reached
};

} // namespace engine
