// Terminals and processors on POSIX.
#include "platform.h"

#include <sched.h>
#include <unistd.h>

bool OsIsTerminal(int stream)
{
    return isatty(stream) == 1;
}

int OsProcessorCount()
{
    // The processors this process may use (taskset, a container's cpuset), not all there are.
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) {
            return count;
        }
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}
