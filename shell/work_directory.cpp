// Where the program lives, and the removal of this instance's scratch directory at exit.
#include "shell.h"

#include "path_rules.h"
#include "platform.h"

#include <shellapi.h>

#include <cstdio>

char ProgramDirectory[MAX_PATH];

void FindProgramDirectory()
{
    if (!OsGetProgramDirectory(ProgramDirectory, sizeof ProgramDirectory)) ProgramDirectory[0] = 0;
}

int RemoveWorkDirectory(char* path)
{
    // The shell's file operation wants a directory name without its final backslash, in a
    // list of names that ends with an empty one: the name followed by two NULs.
    StripTrailingSeparator(path);
    char list[MAX_PATH + 1] = {};
    std::snprintf(list, MAX_PATH, "%s", path);
    SHFILEOPSTRUCTA operation = {};
    operation.hwnd = MainWindow;
    operation.wFunc = FO_DELETE;
    operation.pFrom = list;
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    SHFileOperationA(&operation);
    return 1;
}
