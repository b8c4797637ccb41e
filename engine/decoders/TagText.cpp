/*
 * Trims blank and control bytes from both ends of the text. The rest is kept unchanged if it is
 * valid UTF-8; otherwise each byte is taken as Latin-1 and expanded to one or two UTF-8 bytes.
 */
#include "TagText.h"

namespace engine {

namespace {

bool validUtf8(const unsigned char *s, size_t n) {
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        size_t more;
        unsigned long cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            more = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // This rejects a lead byte without enough continuation bytes after it, such as 0xE2 as the
        // last byte.
        if (n - i <= more)
            return false;
        for (size_t k = 1; k <= more; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are refused.
        const unsigned long least[4] = {0, 0x80, 0x800, 0x10000};
        // For example, C0 80 decodes to 0, which is below 0x80 and so refused as overlong.
        if (cp < least[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += more + 1;
    }
    return true;
}

// Counts the space, the control bytes 0x00 to 0x1F and DEL as blank.
bool blank(unsigned char c) { return c <= 0x20 || c == 0x7F; }

} // namespace

std::string tagToUtf8(const char *text, size_t size) {
    if (text == nullptr)
        return std::string();
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    size_t begin = 0, end = size;
    while (begin < end && blank(s[begin]))
        ++begin;
    while (end > begin && blank(s[end - 1]))
        --end;
    if (validUtf8(s + begin, end - begin))
        return std::string(text + begin, end - begin);
    std::string out;
    out.reserve((end - begin) * 2);
    for (size_t i = begin; i < end; ++i) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            // For example, Latin-1 0xE9 becomes 0xC3 0xA9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

} // namespace engine
