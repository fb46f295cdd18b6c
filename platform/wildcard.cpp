#include "wildcard.h"
#include "ascii_case.h"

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
                                 (ignoreCase && FoldAsciiCase(*pattern) == FoldAsciiCase(*name)))) {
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
