// The size of every path buffer of the program, the terminating NUL included: the longest path
// the Windows programs can name. The engine, the job, the settings and both front ends hold
// their paths in buffers of this size; a longer path is refused, never cut short.
#pragma once

#include <cstddef>

constexpr size_t PathBufferSize = 260;
