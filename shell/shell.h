// What the files of the Windows shell share: the process-wide values set up at start-up and
// the procedures of its windows and dialogs. Everything here runs on the one window thread.
#pragma once

#include <windows.h>
#include <commdlg.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine.h"

// Set once by WinMain.
extern HINSTANCE Instance;
extern char TitleText[64];    // string 6: window class name and title
extern char CaptionText[32];  // string 11: caption of every message box
extern HWND MainWindow;
extern HWND MainPanel;  // the panel dialog inside MainWindow; null once destroyed

// The program's directory, ending with a backslash: velkor.hlp is there. (The per-instance
// WorkDirectory is the job's, job.h.)
extern char ProgramDirectory[MAX_PATH];

// work_directory.cpp
void FindProgramDirectory();
// Deletes the directory path (ending with a backslash) and everything in it; returns 1.
int RemoveWorkDirectory(char* path);

// main_window.cpp
LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// panel.cpp
INT_PTR CALLBACK PanelDlgProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam);
void ShowPanelMenu(POINT at);

// commands.cpp: every WM_COMMAND of the main window.
void HandleCommand(WPARAM command);

// about_box.cpp
INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// options_sheet.cpp
void ShowOptionsSheet(HWND owner);
INT_PTR CALLBACK EnginePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK FilePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK CheckPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// The check page stores verify and best, which a save of every key leaves out: set once the
// user has pressed OK on it, and the two keys are then written at exit.
extern bool CheckPageApplied;
void EnableOutputControls(HWND page, BOOL enable);
void EnablePlayerControls(HWND page, BOOL enable);

// file_dialog.cpp: the buffers every open and save dialog shares. A caller reads the chosen
// path from file right after its dialog returns; the next dialog overwrites it.
struct FileDialogBuffersRecord {
    char initialDirectory[MAX_PATH];
    char file[MAX_PATH];
    char fileTitle[256];
    char filter[128];
};
extern FileDialogBuffersRecord FileDialogBuffers;

// Fills the record and FileDialogBuffers for a dialog that starts at path and lists the
// file types of filter string filterId; the caller sets Flags and shows the dialog. False,
// with the record untouched, when the filter string cannot be loaded: the caller then shows
// no dialog.
bool PrepareFileDialog(HWND owner, OPENFILENAMEA* record, const char* path, UINT filterId);

// front_end_hooks.cpp: fills the job's hooks with message boxes, the save dialog, the
// progress bar and the wait cursor.
void InstallFrontEndHooks();
// The window's one set of hooks and policy, given to every job it starts.
struct FrontEndHooks;
struct JobPolicy;
extern FrontEndHooks Hooks;
extern JobPolicy Policy;
// What the window asks of every job, from the settings as they stand: a result that is not
// smaller leaves the source, and the check before placing when the options ask for it.
void SetWindowJobPolicy();

// folder_command.cpp: every MIDI file and archive under a folder, converted in place.
struct FolderRun {
    std::string folder;
    int converted = 0;
    int unchanged = 0;  // not smaller, or the user kept the backup that was in the way
    int failed = 0;
    int left = 0;  // not reached because the user cancelled
    // On disk before and after the run, over the files converted and those left unchanged.
    int64_t bytesBefore = 0;
    int64_t bytesAfter = 0;
    ConversionReport savings = {};                              // of the files converted
    std::vector<std::pair<std::string, std::string>> failures;  // each file and its reason
};
// Converts the files with a progress dialog whose Cancel stops the run after the file in
// hand; shows no message of its own.
FolderRun RunFolderConversion(const char* folder);
// The summary's text, its lines ended by CR LF as an edit control shows them.
std::string FolderSummaryText(const FolderRun& run);
// The command: the folder picker, the run and the summary dialog.
void ConvertFolder();
