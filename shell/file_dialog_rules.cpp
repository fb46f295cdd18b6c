#include "file_dialog_rules.h"

#include "path_rules.h"

#include <cstdio>
#include <cstring>

void SplitDialogStartPath(const char* path, char* initialDirectory, char* file)
{
    std::snprintf(file, PathBufferSize, "%s", path);
    // A byte-wise search would take the 0x5C in the middle of a name such as ソナタ.mid for
    // the last backslash and open the dialog in a directory that does not exist.
    size_t lastBackslash = 0;
    bool found = false;
    for (size_t i = 0; file[i] != 0; ++i) {
        unsigned char byte = static_cast<unsigned char>(file[i]);
        if (IsShiftJisLeadByte(byte)) {
            if (file[i + 1] == 0) break;
            ++i;
        } else if (byte == '\\') {
            lastBackslash = i;
            found = true;
        }
    }
    if (!found || lastBackslash == 0) {
        std::snprintf(initialDirectory, PathBufferSize, "\\");
        file[0] = 0;
        return;
    }
    std::memcpy(initialDirectory, file, lastBackslash);
    initialDirectory[lastBackslash] = 0;
}

void ToDialogFilter(char* filter)
{
    size_t length = std::strlen(filter);
    if (length == 0) return;
    char separator = filter[length - 1];
    // The text ends with its separator, so the last NUL written here and the text's own NUL
    // make the closing pair.
    for (size_t i = 0; i < length; ++i) {
        if (filter[i] == separator) filter[i] = 0;
    }
}
