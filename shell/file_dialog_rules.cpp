#include "file_dialog_rules.h"

#include "path_rules.h"

#include <cstdio>
#include <cstring>

void SplitDialogStartPath(const char* path, char* initialDirectory, char* file)
{
    std::snprintf(file, PathBufferSize, "%s", path);
    // A byte-wise search would take the 0x5C in the middle of a name such as ソナタ.mid for
    // the last backslash and open the dialog in a directory that does not exist.
    const size_t lastBackslash = LastSeparatorOf(file, "\\");
    if (lastBackslash == std::string_view::npos || lastBackslash == 0) {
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
