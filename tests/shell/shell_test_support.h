// Helpers of the shell's tests under Wine. The program's resources are linked into the test
// program, so the shell loads them from the test program's own module.
#pragma once

#include <windows.h>

#include <string>

// A text written in UTF-8 in the test source, as the system code page 932 (Shift-JIS) has it.
std::string ShiftJis(const char* utf8);
std::wstring Wide(const char* utf8);

// A top-level window that is never shown, to hold the panel and the option pages.
HWND CreateHiddenParent();

// A new empty directory under the temporary directory, with a trailing backslash; the name
// may hold Shift-JIS bytes.
std::string FreshDirectory(const std::string& name);

bool Exists(const std::string& path);
void WriteTextFile(const std::string& path, const char* text);
