// The table of system calls of the platform layer, over the list of calls of whichever
// implementation is built (posix/system_calls.h or win32/system_calls.h).
#pragma once

#include "platform.h"
#include "system_calls.h"

struct SystemCall {
    const char* name;
    OsSystemCall current;
    OsSystemCall system;
};

enum SystemCallIndex : int {
#define VELKOR_SYSTEM_CALL_INDEX(name, Type, system, failure) SystemCall_##name,
    VELKOR_SYSTEM_CALLS(VELKOR_SYSTEM_CALL_INDEX)
#undef VELKOR_SYSTEM_CALL_INDEX
        SystemCallCount
};

#define VELKOR_SYSTEM_CALL_TYPE(name, Type, system, failure) using SystemCallType_##name = Type;
VELKOR_SYSTEM_CALLS(VELKOR_SYSTEM_CALL_TYPE)
#undef VELKOR_SYSTEM_CALL_TYPE

extern SystemCall SystemCalls[SystemCallCount];

// The current function of a call, with its type: SYS(WriteFile)(handle, data, size, ...).
#define SYS(name) (reinterpret_cast<SystemCallType_##name>(SystemCalls[SystemCall_##name].current))
