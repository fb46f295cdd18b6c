// Why a call of the system failed, in the words of Windows, in the language of the user.
#include "platform.h"

#include <windows.h>

int OsLastError()
{
    return static_cast<int>(GetLastError());
}

void OsSetLastError(int error)
{
    SetLastError(static_cast<DWORD>(error));
}

std::string OsErrorText(int error)
{
    char buffer[512];
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(error), 0, buffer, sizeof buffer, nullptr);
    // The system's sentence ends with a full stop and a line break; the message adds its own.
    while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r' ||
                          buffer[length - 1] == '.' || buffer[length - 1] == ' '))
        --length;
    if (length == 0) return "error " + std::to_string(error);
    return std::string(buffer, length);
}
