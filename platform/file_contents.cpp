// An open file read whole, over the platform's reads in pieces.
#include "platform.h"

bool OsReadWholeFile(OsFile file, std::string* content)
{
    content->clear();
    return OsReadFilePieces(
        file,
        [](void* into, const char* data, size_t size) {
            static_cast<std::string*>(into)->append(data, size);
            return true;
        },
        content);
}
