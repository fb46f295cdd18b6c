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
    X(CreateFileW,                                                                                 \
      HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE),         \
      CreateFileW, INVALID_HANDLE_VALUE)                                                           \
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
    X(GetFileAttributesW, DWORD(WINAPI*)(LPCWSTR), GetFileAttributesW, INVALID_FILE_ATTRIBUTES)    \
    X(GetFileAttributesExW, BOOL(WINAPI*)(LPCWSTR, GET_FILEEX_INFO_LEVELS, LPVOID),                \
      GetFileAttributesExW, FALSE)                                                                 \
    X(SetFileAttributesW, BOOL(WINAPI*)(LPCWSTR, DWORD), SetFileAttributesW, FALSE)                \
    X(GetTempFileNameW, UINT(WINAPI*)(LPCWSTR, LPCWSTR, UINT, LPWSTR), GetTempFileNameW, 0)        \
    X(MoveFileExW, BOOL(WINAPI*)(LPCWSTR, LPCWSTR, DWORD), MoveFileExW, FALSE)                     \
    X(ReplaceFileW, BOOL(WINAPI*)(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID), ReplaceFileW, \
      FALSE)                                                                                       \
    X(DeleteFileW, BOOL(WINAPI*)(LPCWSTR), DeleteFileW, FALSE)                                     \
    X(CreateDirectoryW, BOOL(WINAPI*)(LPCWSTR, LPSECURITY_ATTRIBUTES), CreateDirectoryW, FALSE)    \
    X(RemoveDirectoryW, BOOL(WINAPI*)(LPCWSTR), RemoveDirectoryW, FALSE)                           \
    X(FindFirstFileW, HANDLE(WINAPI*)(LPCWSTR, LPWIN32_FIND_DATAW), FindFirstFileW,                \
      INVALID_HANDLE_VALUE)                                                                        \
    X(FindNextFileW, BOOL(WINAPI*)(HANDLE, LPWIN32_FIND_DATAW), FindNextFileW, FALSE)              \
    X(FindClose, BOOL(WINAPI*)(HANDLE), FindClose, FALSE)                                          \
    X(GetCurrentDirectoryW, DWORD(WINAPI*)(DWORD, LPWSTR), GetCurrentDirectoryW, 0)                \
    X(GetTempPathW, DWORD(WINAPI*)(DWORD, LPWSTR), GetTempPathW, 0)                                \
    X(GetFullPathNameW, DWORD(WINAPI*)(LPCWSTR, DWORD, LPWSTR, LPWSTR*), GetFullPathNameW, 0)      \
    X(WritePrivateProfileStringW, BOOL(WINAPI*)(LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR),               \
      WritePrivateProfileStringW, FALSE)                                                           \
    X(_open_osfhandle, int (*)(intptr_t, int), _open_osfhandle, -1)                                \
    X(_fdopen, FILE* (*)(int, const char*), _fdopen, nullptr)                                      \
    X(_close, int (*)(int), _close, -1)
