#include "wildcard.h"

namespace {

char FoldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// Greedy scan that backs up to the last * on a mismatch: linear in practice and never
// recursive, so a hostile pattern or name cannot blow the stack.
bool MatchWildcard(const char* pattern, const char* name, bool ignoreCase)
{
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
            continue;
        }
        if (*pattern != '\0' && (*pattern == '?' || *pattern == *name ||
                                 (ignoreCase && FoldAscii(*pattern) == FoldAscii(*name)))) {
            ++pattern;
            ++name;
            continue;
        }
        if (star == nullptr) {
            return false;
        }
        pattern = star + 1;
        name = ++resume;
    }
    while (*pattern == '*') {
        ++pattern;
    }
    return *pattern == '\0';
}
