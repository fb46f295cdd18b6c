#include "path_rules.h"
#include "ascii_case.h"

#include <cstring>

void ToForwardSlashes(char* text)
{
    ForEachSingleByteCharacter(text, StartsShiftJisPair, [text](size_t i) {
        if (text[i] == '\\') text[i] = '/';
    });
}

// The last separator of its own in path, or null.
static const char* LastSeparator(const char* path)
{
    const size_t last = LastSeparatorOf(path, "\\/");
    return last == std::string_view::npos ? nullptr : path + last;
}

void StripTrailingSeparator(char* path)
{
    // On a copy with its own backslashes turned into slashes, a final slash is a separator of
    // its own; the second byte of a two-byte character is still a backslash there.
    size_t length = std::strlen(path);
    if (length == 0 || length >= PathBufferSize) return;
    char scratch[PathBufferSize];
    std::memcpy(scratch, path, length + 1);
    ToForwardSlashes(scratch);
    if (scratch[length - 1] == '/') path[length - 1] = 0;
}

const char* FileNameExtension(const char* path)
{
    const char* last = LastSeparator(path);
    const char* name = last ? last + 1 : path;
    const char* dot = std::strrchr(name, '.');
    return dot ? dot : name + std::strlen(name);
}

bool IsConvertibleFileName(const char* path)
{
    const char* extension = FileNameExtension(path);
    return SameIgnoringAsciiCase(extension, ".mid") || SameIgnoringAsciiCase(extension, ".lzh");
}
