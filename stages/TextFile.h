// Small text files read and written whole: presets and journals.
#pragma once

#include <string>

// Reads the file (at most 64 MiB). False with why ("cannot be read: No such
// file or directory").
bool ReadTextFile(const std::string &path, std::string &text, std::string &error);

// Writes text into a temporary file beside path and renames it onto path, so
// that path is either the whole new text or as it was. False with why.
bool WriteTextFile(const std::string &path, const std::string &text, std::string &error);
