/*
 * Keeps one error code per thread, set by setError and read by lastError, and turns decoder and
 * output failure reasons into the engine's public BASS error codes.
 */
#include "ErrorState.h"

#include "audio_engine.h"

namespace engine {

namespace {
// Starts as BASS_OK on every thread, so a thread that never called setError reads success.
thread_local int tLastError = BASS_OK;
}

void setError(int code) { tLastError = code; }

int lastError() { return tLastError; }

int openFailureCode(DecoderError error) {
    switch (error) {
    case DecoderError::FileOpen:
        return BASS_ERROR_FILEOPEN;
    case DecoderError::Format:
        return BASS_ERROR_FORMAT;
    case DecoderError::IllegalParam:
        return BASS_ERROR_ILLPARAM;
    case DecoderError::TooLarge:
        return BASS_ERROR_TOOLARGE;
    case DecoderError::Memory:
        return BASS_ERROR_MEM;
    case DecoderError::None:
    case DecoderError::Unknown:
        break;
    }
    return BASS_ERROR_UNKNOWN;
}

int outputFailureCode(OutputError error) {
    switch (error) {
    case OutputError::NoDevice:
        return BASS_ERROR_NO_DEVICE;
    case OutputError::None:
        break;
    }
    return BASS_ERROR_UNKNOWN;
}

} // namespace engine
