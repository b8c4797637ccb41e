// Tag texts as the engine hands them out: UTF-8, without surrounding blanks.
#pragma once

#include <cstddef>
#include <string>

namespace engine {

// text (size bytes) as UTF-8: kept when it is valid UTF-8, otherwise read as
// Latin-1 (what older tag writers store). Leading and trailing blanks and
// control characters are dropped; what remains may be empty.
std::string tagToUtf8(const char *text, size_t size);

} // namespace engine
