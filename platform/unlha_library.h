// The LZH library that the program loads at run time and calls through its entry point Unlha:
// libvelkor-unlha.so on POSIX, unlha32.dll on Windows, both over the lhasa library.
// unlha_library.cpp reads the archive and decides which members are written under which names;
// each system's part (posix/unlha.cpp, win32/unlha.cpp) opens the archive and makes the files,
// always new ones, directly inside the destination folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Carries out one command line, writes a line about what it did into output and returns the
// entry point's result.
int RunUnlha(const char* commandLine, char* output, uint32_t outputSize);

// The archive, opened for reading; null when it cannot be.
FILE* OpenArchiveFile(const std::string& path);

struct UnlhaDestination;  // the folder the members go into
struct UnlhaMemberFile;   // one member's new file

// Null when the folder cannot be opened.
UnlhaDestination* OpenUnlhaDestination(const std::string& path);
void CloseUnlhaDestination(UnlhaDestination* destination);

enum class MemberFileCreation { Created, NameTaken, Failed };

// A new file for a member in the destination, named after the member's base name (no
// separator, never empty, "." or ".."), as far as the system lets a file have that name.
// Nothing already there is replaced or followed: a name taken by anything, a link included,
// gives NameTaken.
MemberFileCreation CreateMemberFile(UnlhaDestination* destination, const std::string& name,
                                    UnlhaMemberFile** file);
bool WriteMemberFile(UnlhaMemberFile* file, const unsigned char* data, size_t size);
// Closes the file and frees it; a file not to be kept is removed again. False when the file
// could not be closed, which leaves it removed.
bool FinishMemberFile(UnlhaMemberFile* file, bool keep);
