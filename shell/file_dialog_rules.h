// How a path and a filter text become the starting point of an open or save dialog. Plain
// logic, apart from the dialogs themselves, so that it builds and runs anywhere.
#pragma once

#include <cstddef>

#include "path_size.h"

constexpr size_t DialogFilterSize = 128;

// Fills initialDirectory and file (each PathBufferSize bytes) from path: the directory is the
// path up to its last backslash of its own (C:\Music\a.mid gives C:\Music, C:\a.mid gives C:)
// and the file is the whole path. A path with no such backslash, or whose only one is its
// first byte, opens in the root with an empty name.
void SplitDialogStartPath(const char* path, char* initialDirectory, char* file);

// In place: turns a filter text whose last character is its separator ("SMF(*.MID)|*.MID|")
// into the dialogs' form of NUL-separated descriptions and patterns ending in two NULs.
void ToDialogFilter(char* filter);
