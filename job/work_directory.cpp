#include <cstdio>
#include <cstring>

#include "job.h"
#include "platform.h"

char WorkDirectory[260];
bool WorkDirectoryClaimed = false;

bool ClaimWorkDirectory()
{
    char base[sizeof WorkDirectory];
    if (!OsGetTempDirectory(base, sizeof base)) {
        if (!OsGetCurrentDirectory(base, sizeof base)) base[0] = 0;
        OsAppendSeparator(base, sizeof base);
    }
    snprintf(WorkDirectory, sizeof WorkDirectory, "%s", base);
    // A name another instance (or a run that never ended normally) holds is passed over.
    for (int n = 0; n <= 999; ++n) {
        char candidate[sizeof WorkDirectory];
        int length = snprintf(candidate, sizeof candidate, "%svelkortmp%d", base, n);
        if (length < 0 || static_cast<size_t>(length) + 2 > sizeof candidate) return false;
        if (OsCreateDirectory(candidate)) {
            snprintf(WorkDirectory, sizeof WorkDirectory, "%s", candidate);
            OsAppendSeparator(WorkDirectory, sizeof WorkDirectory);
            WorkDirectoryClaimed = true;
            return true;
        }
    }
    return false;
}

void ReleaseWorkDirectory()
{
    if (!WorkDirectoryClaimed) return;
    OsRemoveDirectoryTree(WorkDirectory);
    WorkDirectoryClaimed = false;
}
