// Joining and splitting paths, over the separators of the platform built.
#include "platform.h"

#include <cstring>

std::string JoinPath(std::string_view dir, std::string_view name)
{
    std::string joined(dir);
    if (!joined.empty() && !OsEndsWithSeparator(joined.c_str())) joined += OsPathSeparator;
    joined += name;
    return joined;
}

std::string DirectoryOf(const char* path)
{
    std::string directory(path, static_cast<size_t>(OsFileNamePart(path) - path));
    if (directory.empty()) return ".";
    if (!OsEndsWithSeparator(directory.c_str())) return directory;  // C:song.mid
    // The separator is dropped unless it is all there is of a root: "/", "\", "C:\".
    const size_t kept = directory.size() - 1;
    const bool root = kept == 0 || (kept == 2 && directory[1] == ':');
    return root ? directory : directory.substr(0, kept);
}
