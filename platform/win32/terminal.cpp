// Consoles and processors on Windows.
#include "platform.h"
#include "win32_helpers.h"

bool OsIsTerminal(int stream)
{
    // _isatty also says yes for NUL; only a console has a console mode.
    static const DWORD Handles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    if (stream < 0 || stream > 2) {
        return false;
    }
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(Handles[stream]), &mode) != 0;
}

int OsProcessorCount()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}
