// libvelkor-unlha.so: the LZH library of the POSIX build, built on Debian's liblhasa, loaded at
// run time in the place of unlha32.dll and called through the same entry point. Its files are
// made with openat in the destination folder held open, O_CREAT | O_EXCL | O_NOFOLLOW: a name
// already there, a link included, is never replaced or followed.
#include "posix_helpers.h"
#include "unlha_library.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

extern "C" __attribute__((visibility("default"))) int Unlha(void* owner, const char* commandLine,
                                                            char* output, uint32_t outputSize);

struct UnlhaDestination {
    int fd;
};

struct UnlhaMemberFile {
    int dirFd;
    int fd;
    std::string name;
};

FILE* OpenArchiveFile(const std::string& path)
{
    return std::fopen(path.c_str(), "rbe");
}

UnlhaDestination* OpenUnlhaDestination(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? nullptr : new UnlhaDestination{fd};
}

void CloseUnlhaDestination(UnlhaDestination* destination)
{
    close(destination->fd);
    delete destination;
}

MemberFileCreation CreateMemberFile(UnlhaDestination* destination, const std::string& name,
                                    UnlhaMemberFile** file)
{
    const int fd = openat(destination->fd, name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return errno == EEXIST ? MemberFileCreation::NameTaken : MemberFileCreation::Failed;
    }
    *file = new UnlhaMemberFile{destination->fd, fd, name};
    return MemberFileCreation::Created;
}

bool WriteMemberFile(UnlhaMemberFile* file, const unsigned char* data, size_t size)
{
    return WriteAll(file->fd, reinterpret_cast<const char*>(data), size);
}

bool FinishMemberFile(UnlhaMemberFile* file, bool keep)
{
    const bool closed = close(file->fd) == 0;
    if (!keep || !closed) {
        unlinkat(file->dirFd, file->name.c_str(), 0);
    }
    delete file;
    return closed;
}

int Unlha(void* /*owner*/, const char* commandLine, char* output, uint32_t outputSize)
{
    return RunUnlha(commandLine, output, outputSize);
}
