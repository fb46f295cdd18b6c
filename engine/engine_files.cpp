// The C library's file calls, as the passes make them.
#include <cerrno>

#include "engine.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

int SeekFile(FILE* file, int64_t offset, int whence)
{
#ifdef _WIN32
    return _fseeki64(file, offset, whence);
#else
    return fseeko(file, offset, whence);
#endif
}

int64_t TellFile(FILE* file)
{
#ifdef _WIN32
    return _ftelli64(file);
#else
    return ftello(file);
#endif
}

int SyncFile(FILE* file)
{
#ifdef _WIN32
    int result = _commit(_fileno(file));
#else
    int result = fsync(fileno(file));
#endif
    // A device such as /dev/null holds nothing that could be put on a disk.
    return result != 0 && errno == EINVAL ? 0 : result;
}

}  // namespace

const EngineFileCalls DefaultEngineFiles = {fopen,  fread,    fwrite, SeekFile, TellFile,
                                            fflush, SyncFile, fclose, ferror};
