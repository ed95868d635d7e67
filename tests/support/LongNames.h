// Names at their longest in characters of three bytes: what packs worst on a card.
#pragma once

#include <string>

namespace gbxtest {

// A name of 85 characters of three bytes each (the longest a name record keeps), from the block
// that begins at first; the n-th of its kind differs from the others.
inline std::string LongName(char32_t first, int n) {
    std::string text;
    for (int i = 0; i < 85; ++i) {
        const char32_t c = first + static_cast<char32_t>((n * 7 + i * 13) % 0x4000);
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
    return text;
}

}  // namespace gbxtest
