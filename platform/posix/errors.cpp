// Why a call of the system failed, in the words of the C library: in the user's language
// where its catalog has them, as the locale the program set up says.
#include "platform.h"

#include <cerrno>
#include <cstring>

int OsLastError()
{
    return errno;
}

void OsSetLastError(int error)
{
    errno = error;
}

std::string OsErrorText(int error)
{
    char buffer[256];
    // The GNU strerror_r gives a pointer to the text, which need not be the buffer.
    return strerror_r(error, buffer, sizeof buffer);
}
