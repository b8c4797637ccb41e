// Whether the first bytes of a file are those of a tracker module that
// libopenmpt can load.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

// How many leading bytes looksLikeModule wants to see.
size_t moduleProbeBytes();

// True when libopenmpt recognises head (the first bytes of a file of
// fileSize bytes) as a module it supports.
bool looksLikeModule(const unsigned char *head, size_t size, uint64_t fileSize);

// The same for the first bytes of an input whose size is not known (a pipe).
bool looksLikeModuleOfUnknownSize(const unsigned char *head, size_t size);

// True unless libopenmpt is sure head is not a module it supports (it may
// want more data than a short file has).
bool mayBeModule(const unsigned char *head, size_t size, uint64_t fileSize);

} // namespace engine
