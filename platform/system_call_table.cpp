// Setting, getting and listing the platform layer's system calls by name, over the table of
// whichever implementation is built (posix/system_calls.h or win32/system_calls.h).
#include <cstring>

#include "platform.h"
#include "system_call_table.h"

// Expands the list of calls into one row each, in the same order as the SystemCallIndex enum, so
// SYS(name) can index a row directly while the functions below find it by comparing names; only
// current changes after start-up.
SystemCall SystemCalls[SystemCallCount] = {
#define VELKOR_SYSTEM_CALL_ENTRY(name, Type, system, failure)                                      \
    {#name, reinterpret_cast<OsSystemCall>(static_cast<Type>(system)),                             \
     reinterpret_cast<OsSystemCall>(static_cast<Type>(system))},
    VELKOR_SYSTEM_CALLS(VELKOR_SYSTEM_CALL_ENTRY)
#undef VELKOR_SYSTEM_CALL_ENTRY
};

bool OsSetSystemCall(const char* name, OsSystemCall call)
{
    // A null name puts every row back to its system function, and call is then ignored.
    if (name == nullptr) {
        for (SystemCall& entry : SystemCalls) {
            entry.current = entry.system;
        }
        return true;
    }
    for (SystemCall& entry : SystemCalls) {
        if (std::strcmp(entry.name, name) == 0) {
            // A null call restores this one row, which works because system is never overwritten.
            entry.current = call != nullptr ? call : entry.system;
            return true;
        }
    }
    return false;
}

OsSystemCall OsGetSystemCall(const char* name)
{
    for (const SystemCall& entry : SystemCalls) {
        if (std::strcmp(entry.name, name) == 0) {
            return entry.current;
        }
    }
    return nullptr;
}

const char* OsNextSystemCall(const char* name)
{
    if (name == nullptr) {
        return SystemCalls[0].name;
    }
    // Stops one row early because i + 1 is read: the last name, like an unknown one, gives null,
    // which ends a listing begun with null.
    for (int i = 0; i + 1 < SystemCallCount; ++i) {
        if (std::strcmp(SystemCalls[i].name, name) == 0) {
            return SystemCalls[i + 1].name;
        }
    }
    return nullptr;
}
