// The shell's rules for paths and names, kept apart from the window code so that they build
// and run anywhere. Paths are byte strings in the system code page (Shift-JIS on Japanese
// Windows), where the second byte of a two-byte character may be 0x5C, the backslash: every
// rule that looks for a backslash steps over two-byte characters whole.
#pragma once

#include <cstddef>

#include "path_size.h"
#include "shift_jis.h"

// In place: every single-byte backslash becomes a slash; two-byte characters stay as they are.
void ToForwardSlashes(char* text);

// In place: removes a final backslash (or slash) when it is a character of its own, not the
// second byte of a two-byte character.
void StripTrailingSeparator(char* path);

// The extension of the path's file name, from its last dot on (".mid"); points at the path's
// terminating NUL when the name has no dot.
const char* FileNameExtension(const char* path);

// True when a dropped file is one the panel accepts: a .mid file or an .lzh archive, in any
// mix of upper and lower case.
bool IsConvertibleFileName(const char* path);
