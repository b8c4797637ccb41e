// The per-thread error code that every engine call leaves behind.
#pragma once

#include "DecoderError.h"
#include "OutputError.h"

namespace engine {

// Records the outcome of the current call for BASS_ErrorGetCode on this thread.
void setError(int code);
int lastError();

// The engine's error code for a decoder that could not be opened: the one
// place where a decoder's reason becomes a public code. A failure that gives
// no reason (DecoderError::None) is BASS_ERROR_UNKNOWN.
int openFailureCode(DecoderError error);

// The engine's error code for an output that could not be opened (the one
// place where an output's reason becomes a public code).
int outputFailureCode(OutputError error);

} // namespace engine
