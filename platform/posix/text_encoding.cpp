// The program's code page on POSIX: the locale's bytes, as the terminal and the file system
// take them; nothing is converted.
#include "platform.h"

void OsUseUtf8()
{
}

std::vector<std::string> OsProgramArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

bool OsWriteText(FILE* stream, std::string_view text, bool /*utf8Bytes*/)
{
    return fwrite(text.data(), 1, text.size(), stream) == text.size();
}

std::string OsUtf8Text(std::string_view text)
{
    return std::string(text);
}

std::string OsTextOfUtf8(std::string_view utf8)
{
    return std::string(utf8);
}

std::string OsSystemCodePageText(std::string_view text)
{
    return std::string(text);
}
