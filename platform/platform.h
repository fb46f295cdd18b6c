// The operating-system services that the job and the settings store use.
//
// One set of plain functions with two complete implementations beside each other: posix/ and
// win32/. The build picks one; nothing above this header knows which one it got.
//
// Paths are byte strings in the system's code page (Shift-JIS on a Japanese Windows, normally
// UTF-8 on POSIX). Functions that fill a caller's buffer take its size in bytes, always end the
// text with a NUL and fail rather than cut a path short. Functions that can fail return false
// (or a null handle) and leave errno or GetLastError as the system set it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The size of every path buffer of the program, the terminating NUL included.
constexpr size_t OsPathBufferSize = 260;

// The separator the platform writes between directory names: '\\' or '/'.
extern const char OsPathSeparator;

// ---- Paths -------------------------------------------------------------------------------

// True for every byte that separates directory names: '\\' and '/' on Windows, '/' on POSIX.
bool OsIsPathSeparator(char c);

// True when the path ends with a separator that is a character of its own (on Windows the
// second byte of a two-byte character is never taken for a backslash).
bool OsEndsWithSeparator(const char* path);

// Appends OsPathSeparator unless the path is empty or already ends with a separator.
// False when the buffer is too small; the path is then unchanged.
bool OsAppendSeparator(char* path, size_t size);

// Removes one final separator when it is a character of its own.
void OsStripTrailingSeparator(char* path);

// The file name part of a path: what follows its last separator (on Windows also a drive's
// colon, as in C:song.mid), the whole path when it has neither.
const char* OsFileNamePart(const char* path);

// ---- Directories -------------------------------------------------------------------------

bool OsGetCurrentDirectory(char* out, size_t size);
bool OsSetCurrentDirectory(const char* path);

// The system's directory for temporary files, ending with the separator
// (GetTempPathA; $TMPDIR, else /tmp).
bool OsGetTempDirectory(char* out, size_t size);

// The directory of the running program file, ending with the separator.
bool OsGetProgramDirectory(char* out, size_t size);

// The directory that holds the program's settings file, ending with the separator: the
// program's directory on Windows; $XDG_CONFIG_HOME/velkor/ (else ~/.config/velkor/) on POSIX.
// The directory need not exist.
bool OsGetSettingsDirectory(char* out, size_t size);

// Creates one directory, private to the user where the system knows such a thing. Fails when
// the name already exists, so a caller can use it to claim a fresh name.
bool OsCreateDirectory(const char* path);

// Creates the directory and every missing directory above it; true when it exists afterwards.
bool OsCreateDirectories(const char* path);

// Deletes the directory and everything in it. A symbolic link (or any reparse point) inside
// the tree is removed itself; what it points to is never entered or touched. A final
// separator on the path is allowed.
bool OsRemoveDirectoryTree(const char* path);

// ---- Files -------------------------------------------------------------------------------

// True when something exists under the name (a file or a directory).
bool OsFileExists(const char* path);
bool OsIsDirectory(const char* path);

// The length of a file in bytes.
bool OsGetFileSize(const char* path, int64_t* size);

// Creates a new empty file with a name of its own in the directory, starting with the prefix
// (Windows takes the first three characters of it), and gives back its full path.
bool OsCreateScratchFile(const char* directory, const char* prefix, char* out, size_t size);

// Renames or moves a file. Fails when the target exists; the target is never replaced.
bool OsMoveFile(const char* from, const char* to);

// Copies a file. With failIfExists the copy fails when the target exists; without it an
// existing target is replaced. The data goes to a scratch name in the target's directory
// first and takes the target's name only when all of it is written, so a failed copy (a full
// disk, say) never leaves a partial target and never destroys the file that was there.
// On POSIX the copy has the permissions of the file it replaces, or else those of any new
// file (never the source's, which for a scratch file are private).
bool OsCopyFile(const char* from, const char* to, bool failIfExists);

bool OsDeleteFile(const char* path);

// How OsListDirectory compares names with the pattern.
enum OsNameCase {
    OsNameCaseNative,  // as the file system does: ignoring case on Windows, exact on POSIX
    OsNameCaseIgnore,  // ignoring the case of ASCII letters everywhere
};

// The names (no directory part) in the directory that match the pattern, whose wildcards are
// * (any run of characters) and ? (one character); "." and ".." are never listed,
// subdirectories are. Sorted by byte value. False when the directory cannot be read; a
// directory without a match gives true and an empty list.
bool OsListDirectory(const char* directory, const char* pattern, OsNameCase nameCase,
                     std::vector<std::string>* names);

// What a name stands for, as a walk through a tree needs to know it.
struct OsFileFacts {
    bool isLink = false;       // the name itself is a symbolic link (on Windows a reparse point)
    bool isDirectory = false;  // a directory, or a link to one
    // Together they name one file or directory however it is reached, through links too.
    uint64_t device = 0;
    uint64_t node = 0;
};

// The facts of the name; false when nothing exists under it. A link whose target is missing
// gives true, isLink and no identity (device and node 0).
bool OsGetFileFacts(const char* path, OsFileFacts* facts);

// ---- Profile (INI) files -----------------------------------------------------------------
//
// Windows profile semantics on both platforms: section and key names are matched without
// regard to case; values are trimmed of blanks, and one pair of quotation marks around a
// whole value is dropped; a missing file, section or key gives the default.

// Copies the value (or the default) into out, cut to size - 1 bytes, and returns its length.
size_t OsReadProfileText(const char* section, const char* key, const char* defaultValue, char* out,
                         size_t size, const char* file);

// Reads a decimal integer with an optional sign; digits beyond 32 bits wrap. A value that
// does not begin with a number reads as 0; a missing or empty value gives the default.
int32_t OsReadProfileInt(const char* section, const char* key, int32_t defaultValue,
                         const char* file);

// Writes key=value: replaces the value of an existing key where it stands, or appends the key
// at the end of its section; creates the section and the file when they are missing. Every
// other line of the file is kept as it was.
bool OsWriteProfileText(const char* section, const char* key, const char* value, const char* file);

// ---- Programs ----------------------------------------------------------------------------

// The program that opens a document of this type (FindExecutableA; on POSIX the desktop's
// default application for audio/midi, else timidity or fluidsynth from the PATH).
bool OsFindAssociatedProgram(const char* document, char* out, size_t size);

// Starts a program as a process of its own that is not waited for: words[0] is the program,
// the other words its arguments, which reach it as they stand; no shell ever sees them. A
// program given without a directory is looked up on the PATH. False when the program cannot
// be started (or no words are given).
bool OsStartProgram(const std::vector<std::string>& words);

// How many processors this process may run on; at least 1.
int OsProcessorCount();

// ---- Terminals ---------------------------------------------------------------------------

// True when the standard stream (0 input, 1 output, 2 error) is a terminal (a console on
// Windows). A system call each time: a front end asks once and keeps the answer.
bool OsIsTerminal(int stream);

// ---- The program's texts ------------------------------------------------------------------

// The program's own string textId from its resources, in the system's code page, or null when
// the program carries none under that number (a POSIX program carries none at all). The text
// stays valid while the program runs.
const char* OsLoadProgramText(int textId);

// ---- Libraries ---------------------------------------------------------------------------

using OsLibrary = void*;

// Loads a library by name: from the program's directory first, then the system's search
// path. A path with a directory part is loaded as it stands. Null on failure.
OsLibrary OsLoadLibrary(const char* name);

// The address of an exported function, or null.
void* OsFindEntryPoint(OsLibrary library, const char* name);

void OsFreeLibrary(OsLibrary library);

// The name of the LZH library: "unlha32.dll" on Windows, "libvelkor-unlha.so" on POSIX.
extern const char OsUnlhaLibraryName[];

// Loads the library, calls its entry point
//     int Unlha(HWND owner, LPCSTR commandLine, LPSTR output, DWORD outputSize)
// once and releases it again. The POSIX library takes the command line
//     e "ARCHIVE" "DESTDIR/" PATTERN...
// and puts every member whose name matches a pattern (without regard to case) directly into
// DESTDIR under its own file name. False, without a call, when the library cannot be loaded
// or has no entry point Unlha; otherwise true, with the entry point's result in *result
// (0 for success) when result is not null.
bool OsCallUnlha(const char* libraryName, void* owner, const char* commandLine, char* output,
                 uint32_t outputSize, int* result);
