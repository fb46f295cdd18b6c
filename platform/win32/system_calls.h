// The system calls of the Win32 platform layer, reached through one table.
//
// Every file and directory call of this layer goes through SystemCalls, never straight to the
// system, so that a test can put a call of its own in the place of any of them by name
// (OsSetSystemCall) and make, say, the third WriteFile of a conversion fail. Each entry keeps
// the system's own function beside the current one.
#pragma once

#include <io.h>
#include <windows.h>

#include <cstdio>

// One line per call: its name, its type, the system's function, and what it returns when it
// fails (with GetLastError set).
#define VELKOR_SYSTEM_CALLS(X)                                                                     \
    X(CreateFileA,                                                                                 \
      HANDLE(WINAPI*)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE),          \
      CreateFileA, INVALID_HANDLE_VALUE)                                                           \
    X(CloseHandle, BOOL(WINAPI*)(HANDLE), CloseHandle, FALSE)                                      \
    X(ReadFile, BOOL(WINAPI*)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED), ReadFile, FALSE)      \
    X(WriteFile, BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED), WriteFile, FALSE)   \
    X(SetFilePointerEx, BOOL(WINAPI*)(HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD),               \
      SetFilePointerEx, FALSE)                                                                     \
    X(GetFileType, DWORD(WINAPI*)(HANDLE), GetFileType, FILE_TYPE_UNKNOWN)                         \
    X(GetFileInformationByHandle, BOOL(WINAPI*)(HANDLE, LPBY_HANDLE_FILE_INFORMATION),             \
      GetFileInformationByHandle, FALSE)                                                           \
    X(LockFileEx, BOOL(WINAPI*)(HANDLE, DWORD, DWORD, DWORD, DWORD, LPOVERLAPPED), LockFileEx,     \
      FALSE)                                                                                       \
    X(SetFileTime, BOOL(WINAPI*)(HANDLE, const FILETIME*, const FILETIME*, const FILETIME*),       \
      SetFileTime, FALSE)                                                                          \
    X(GetFileAttributesA, DWORD(WINAPI*)(LPCSTR), GetFileAttributesA, INVALID_FILE_ATTRIBUTES)     \
    X(GetFileAttributesExA, BOOL(WINAPI*)(LPCSTR, GET_FILEEX_INFO_LEVELS, LPVOID),                 \
      GetFileAttributesExA, FALSE)                                                                 \
    X(SetFileAttributesA, BOOL(WINAPI*)(LPCSTR, DWORD), SetFileAttributesA, FALSE)                 \
    X(GetTempFileNameA, UINT(WINAPI*)(LPCSTR, LPCSTR, UINT, LPSTR), GetTempFileNameA, 0)           \
    X(MoveFileExA, BOOL(WINAPI*)(LPCSTR, LPCSTR, DWORD), MoveFileExA, FALSE)                       \
    X(ReplaceFileA, BOOL(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, DWORD, LPVOID, LPVOID), ReplaceFileA,    \
      FALSE)                                                                                       \
    X(DeleteFileA, BOOL(WINAPI*)(LPCSTR), DeleteFileA, FALSE)                                      \
    X(CreateDirectoryA, BOOL(WINAPI*)(LPCSTR, LPSECURITY_ATTRIBUTES), CreateDirectoryA, FALSE)     \
    X(RemoveDirectoryA, BOOL(WINAPI*)(LPCSTR), RemoveDirectoryA, FALSE)                            \
    X(FindFirstFileA, HANDLE(WINAPI*)(LPCSTR, LPWIN32_FIND_DATAA), FindFirstFileA,                 \
      INVALID_HANDLE_VALUE)                                                                        \
    X(FindNextFileA, BOOL(WINAPI*)(HANDLE, LPWIN32_FIND_DATAA), FindNextFileA, FALSE)              \
    X(FindClose, BOOL(WINAPI*)(HANDLE), FindClose, FALSE)                                          \
    X(GetCurrentDirectoryA, DWORD(WINAPI*)(DWORD, LPSTR), GetCurrentDirectoryA, 0)                 \
    X(SetCurrentDirectoryA, BOOL(WINAPI*)(LPCSTR), SetCurrentDirectoryA, FALSE)                    \
    X(GetTempPathA, DWORD(WINAPI*)(DWORD, LPSTR), GetTempPathA, 0)                                 \
    X(GetFullPathNameA, DWORD(WINAPI*)(LPCSTR, DWORD, LPSTR, LPSTR*), GetFullPathNameA, 0)         \
    X(WritePrivateProfileStringA, BOOL(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, LPCSTR),                   \
      WritePrivateProfileStringA, FALSE)                                                           \
    X(_open_osfhandle, int (*)(intptr_t, int), _open_osfhandle, -1)                                \
    X(_fdopen, FILE* (*)(int, const char*), _fdopen, nullptr)                                      \
    X(_close, int (*)(int), _close, -1)
