// A POSIX program has no string resources: its front ends use the texts compiled into it.
#include "platform.h"

const char* OsLoadProgramText(int)
{
    return nullptr;
}
