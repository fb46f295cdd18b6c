// Names compared without regard to the case of ASCII letters: INI sections and keys, setting
// names, file-name extensions. Only A-Z fold; every other byte, of a multi-byte character too,
// must match as it is.
#pragma once

#include <string_view>

inline char FoldAsciiCase(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool SameIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAsciiCase(a[i]) != FoldAsciiCase(b[i])) return false;
    return true;
}

inline bool EndsWithIgnoringAsciiCase(std::string_view text, std::string_view ending)
{
    return text.size() >= ending.size() &&
           SameIgnoringAsciiCase(text.substr(text.size() - ending.size()), ending);
}
