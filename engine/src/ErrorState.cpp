#include "ErrorState.h"

#include "audio_engine.h"

namespace engine {

namespace {
thread_local int tLastError = BASS_OK;
}

void setError(int code) { tLastError = code; }

int lastError() { return tLastError; }

} // namespace engine
