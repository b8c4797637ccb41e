// The engine opens sources by path: each fuzz input is written to one file in
// a private folder (in memory where /dev/shm exists), removed at exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

// Writes the bytes to the process's input file and returns its path. With
// mp3Name the file is named *.mp3 (the engine treats such a name as a hint).
// Aborts when the file cannot be written: a harness must not silently test
// nothing.
std::string WriteInput(const uint8_t *data, size_t size, bool mp3Name);

} // namespace fuzzsupport
