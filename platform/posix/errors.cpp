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

namespace {

// The GNU strerror_r gives a pointer to the text, which need not be the buffer; the POSIX one
// (other C libraries) fills the buffer and gives 0.
[[maybe_unused]] const char* TextOf(const char* text, const char*)
{
    return text;
}
[[maybe_unused]] const char* TextOf(int failed, const char* buffer)
{
    return failed == 0 ? buffer : "";
}

}  // namespace

std::string OsErrorText(int error)
{
    char buffer[256] = "";
    return TextOf(strerror_r(error, buffer, sizeof buffer), buffer);
}
