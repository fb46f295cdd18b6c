// Matching a file name against a pattern with the wildcards * and ?.
#pragma once

// * matches any run of bytes (also none), ? exactly one byte. With ignoreCase the ASCII
// letters match without regard to case; every other byte must be equal.
bool MatchWildcard(const char* pattern, const char* name, bool ignoreCase);
