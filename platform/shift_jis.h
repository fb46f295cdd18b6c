// Paths and names in a code page of two-byte characters (Shift-JIS), where the second byte of
// a character may be 0x5C, the backslash, or another separator's byte: a byte is taken for a
// separator only when it is a character of its own.
#pragma once

#include <cstddef>
#include <string_view>

// True for a byte that starts a two-byte Shift-JIS character (0x80-0x9F, 0xE0-0xFF).
inline bool IsShiftJisLeadByte(unsigned char byte)
{
    return (byte >= 0x80 && byte <= 0x9F) || byte >= 0xE0;
}

// Calls visit(offset) for every byte of the NUL-terminated text that is a character of its
// own, passing over each two-byte character whole: startsPair(pointer) says whether the byte
// there starts one. A first byte right before the NUL ends the walk; it never goes past it.
template <typename StartsPair, typename Visit>
void ForEachSingleByteCharacter(const char* text, StartsPair startsPair, Visit visit)
{
    for (size_t i = 0; text[i] != '\0'; ++i) {
        if (startsPair(text + i)) {
            if (text[i + 1] == '\0') break;
            ++i;
        } else {
            visit(i);
        }
    }
}

inline bool StartsShiftJisPair(const char* at)
{
    return IsShiftJisLeadByte(static_cast<unsigned char>(*at));
}

// The offset of the last byte of text that is a character of its own and one of separators,
// or npos when there is none.
template <typename StartsPair = decltype(&StartsShiftJisPair)>
size_t LastSeparatorOf(const char* text, std::string_view separators,
                       StartsPair startsPair = &StartsShiftJisPair)
{
    size_t last = std::string_view::npos;
    ForEachSingleByteCharacter(text, startsPair, [&](size_t i) {
        if (separators.find(text[i]) != std::string_view::npos) last = i;
    });
    return last;
}
