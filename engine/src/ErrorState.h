// The per-thread error code that every engine call leaves behind.
#pragma once

namespace engine {

// Records the outcome of the current call for BASS_ErrorGetCode on this thread.
void setError(int code);
int lastError();

} // namespace engine
