// The set-up shared by every open and save dialog of the program.
#include "shell.h"

#include "file_dialog_rules.h"

FileDialogBuffersRecord FileDialogBuffers;

bool PrepareFileDialog(HWND owner, OPENFILENAMEA* record, const char* path, UINT filterId)
{
    SplitDialogStartPath(path, FileDialogBuffers.initialDirectory, FileDialogBuffers.file);
    if (LoadStringA(Instance, filterId, FileDialogBuffers.filter,
                    sizeof FileDialogBuffers.filter) == 0)
        return false;
    ToDialogFilter(FileDialogBuffers.filter);

    // The record in its original size, without the members later Windows versions added:
    // every version of the dialogs accepts it.
    *record = OPENFILENAMEA{};
    record->lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    record->hwndOwner = owner;
    record->lpstrFilter = FileDialogBuffers.filter;
    record->nFilterIndex = 1;
    record->lpstrFile = FileDialogBuffers.file;
    record->nMaxFile = sizeof FileDialogBuffers.file;
    record->lpstrFileTitle = FileDialogBuffers.fileTitle;
    record->nMaxFileTitle = sizeof FileDialogBuffers.fileTitle;
    record->lpstrInitialDir = FileDialogBuffers.initialDirectory;
    return true;
}
