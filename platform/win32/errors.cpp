// Why a call of the system failed, in the words of Windows, in the language of the user.
#include "platform.h"
#include "win32_helpers.h"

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
    wchar_t buffer[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, static_cast<DWORD>(error), 0, buffer, 512, nullptr);
    // The system's sentence ends with a full stop and a line break; the message adds its own.
    while (length > 0 && (buffer[length - 1] == L'\n' || buffer[length - 1] == L'\r' ||
                          buffer[length - 1] == L'.' || buffer[length - 1] == L' '))
        --length;
    if (length == 0) return "error " + std::to_string(error);
    return ShownNarrow(std::wstring_view(buffer, length));
}
