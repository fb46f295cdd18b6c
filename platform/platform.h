// The operating-system services that the job and the settings store use.
//
// One set of plain functions with two complete implementations beside each other: posix/ and
// win32/. The build picks one; nothing above this header knows which one it got.
//
// Paths are byte strings in the program's code page: on Windows the system's (Shift-JIS on a
// Japanese Windows) unless the program chose UTF-8 (OsUseUtf8); normally UTF-8 on POSIX. Functions that fill a caller's buffer take its size in bytes, always end the
// text with a NUL and fail rather than cut a path short. Functions that can fail return false
// (or a null handle) and leave errno or GetLastError as the system set it.
#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "path_size.h"

// The separator the platform writes between directory names: '\\' or '/'.
extern const char OsPathSeparator;

// ---- System calls ------------------------------------------------------------------------
//
// Every file and directory call the layer makes goes through one table of named entries, as in
// SQLite's OS layer, so that a test can put a function of its own in the place of any of them
// (to make, say, the fifth write of a conversion fail). The names are the system's own: open,
// write, rename, ... on POSIX; CreateFileA, WriteFile, ReplaceFileA, ... on Windows. A
// replacement must have the type of the call it replaces.

using OsSystemCall = void (*)();

// Puts call in the place of the call named; a null call puts the system's own back, and a null
// name puts every system call back. False for a name the table does not hold.
bool OsSetSystemCall(const char* name, OsSystemCall call);

// The function now in the place of the call named; null for a name the table does not hold.
OsSystemCall OsGetSystemCall(const char* name);

// The name after name in the table: the first one for null, null after the last.
const char* OsNextSystemCall(const char* name);

// ---- The program's code page -------------------------------------------------------------
//
// The window program keeps the system code page of its dialogs. The console program takes
// UTF-8, in which every name a Windows volume holds has a place, Hangul and emoji as well as
// Shift-JIS; what it writes is converted for the reader only as it leaves (OsWriteText).
// On POSIX the locale's bytes stand as they are, and each of these leaves its text alone.

// From now on paths and texts are UTF-8. Called at start-up, before any other call here.
void OsUseUtf8();

// The program's arguments in its code page: on Windows read again from the system's UTF-16
// command line, as argv holds only what the system code page can show.
std::vector<std::string> OsProgramArguments(int argc, char** argv);

// Writes text of the program's code page to a standard stream. A Windows console gets its
// characters, whatever the console's code page; a pipe or a file gets the console's code page
// (with utf8Bytes UTF-8, as JSON is). False when it could not be written.
bool OsWriteText(FILE* stream, std::string_view text, bool utf8Bytes = false);

// A text of the program's code page in UTF-8, and a UTF-8 text (a message catalog's) in the
// program's code page; what has no place there becomes a stand-in character.
std::string OsUtf8Text(std::string_view text);
std::string OsTextOfUtf8(std::string_view utf8);

// A text of the program's code page in the system's, for a library that reads that one.
std::string OsSystemCodePageText(std::string_view text);

// ---- Errors ------------------------------------------------------------------------------

// The reason the last failed call of this thread gave: errno on POSIX, GetLastError on
// Windows; 0 for none. OsSetLastError puts one back, for a caller that made other calls since.
int OsLastError();
void OsSetLastError(int error);

// The system's words for a reason, in the user's language where the system has them:
// "No space left on device", "Permission denied", "Read-only file system".
std::string OsErrorText(int error);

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

// dir, the separator and name, without doubling a separator that dir ends with; name alone
// when dir is empty.
std::string JoinPath(std::string_view dir, std::string_view name);

// An existing file's or folder's path as a library that takes paths in the system code page
// (the LZH library) can open it: as it stands where every character has a place there, and
// otherwise by its short (8.3) name (a Hangul folder on a Japanese Windows). False when there
// is no such form, as on a volume that keeps no short names. On POSIX the path as it stands.
bool OsPathForLibraries(const char* path, char* out, size_t size);

// The directory part of a path, for making a file beside it: "." when the path has none, and
// a root ("/", "\\", "C:\\") or a drive's current directory ("C:") as it is written.
std::string DirectoryOf(const char* path);

// ---- Directories -------------------------------------------------------------------------

bool OsGetCurrentDirectory(char* out, size_t size);

// The system's directory for temporary files, ending with the separator (GetTempPathW, by
// its short name where the program's code page cannot hold the long one; $TMPDIR, else /tmp).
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
// The new ones are private to the user, or with forUsersFiles made as any program makes a
// folder for the user's files (on POSIX, open to all less the process's file creation mask).
bool OsCreateDirectories(const char* path, bool forUsersFiles);

// Deletes the directory and everything in it. A symbolic link (or any reparse point) inside
// the tree is removed itself; what it points to is never entered or touched. A final
// separator on the path is allowed.
bool OsRemoveDirectoryTree(const char* path);

// ---- Files -------------------------------------------------------------------------------

// True when something exists under the name (a file, a directory, a dangling link).
bool OsFileExists(const char* path);
bool OsIsDirectory(const char* path);

// True for a regular file, following symbolic links.
bool OsIsRegularFile(const char* path);

// True for a directory itself (not a link to one) that belongs to the user running the
// program (on Windows: a directory that is no reparse point).
bool OsIsOwnDirectory(const char* path);

// The length of a file in bytes.
bool OsGetFileSize(const char* path, int64_t* size);

// An open file: a file descriptor on POSIX, a HANDLE on Windows.
using OsFile = intptr_t;
constexpr OsFile OsNoFile = -1;

// What the system knows about a file.
struct OsFileInfo {
    uint64_t volume = 0;  // the device or volume that holds it
    uint64_t index = 0;   // its number there: volume and index tell which file it is
    int64_t size = 0;
    int64_t accessTime = 0;  // nanoseconds since 1970 on POSIX, 100 ns since 1601 on Windows
    int64_t modificationTime = 0;
    uint32_t permissions = 0;  // POSIX permission bits (07777); 0 on Windows
    uint32_t owner = 0;        // POSIX user and group ids
    uint32_t group = 0;
};

// What the system says of a file, following symbolic links; from an open file.
bool OsGetPathInfo(const char* path, OsFileInfo* info);
bool OsGetFileInfo(OsFile file, OsFileInfo* info);

enum OsOpenResult : int {
    OsOpened,
    OsOpenMissing,     // nothing stands under the name
    OsOpenNotRegular,  // a directory, a FIFO, a device, a socket or a dangling link
    OsOpenBusy,        // another program holds the lock
    OsOpenFailed,      // anything else (no permission, an I/O error); errno tells
};

// The advisory lock an open file takes: readers share theirs, a file about to be replaced is
// held by one alone.
enum OsLockMode : int {
    OsLockNone,
    OsLockShared,     // any number of readers at once; refused while one holds it exclusively
    OsLockExclusive,  // refused while any other holds a lock on the file
};

// Opens an existing regular file for reading, following symbolic links. Nothing under the name
// can make it wait or read a byte: a FIFO, a device, a directory or a socket is opened without
// blocking, found not to be a regular file and closed again. It also takes the advisory lock
// of mode on the file without waiting for it (flock on POSIX, a lock on a byte far beyond any
// file's end on Windows, so that reading is never hindered): OsOpenBusy while another open
// file holds one that conflicts. The lock ends with OsCloseFile. info, when not null, receives
// what the system says of the file.
OsOpenResult OsOpenRegularFile(const char* path, OsLockMode lock, OsFile* file, OsFileInfo* info);

// Opens, creating it when missing, a file whose lock tells that a live program owns what goes
// with it, and takes the lock without waiting: OsOpenBusy while another holds it. The lock
// lasts until OsCloseLockFile or the end of the program, however it ends; a file that its
// holder deleted meanwhile is never the one locked, and one of another user's never taken.
// Appends go to the file's end.
OsOpenResult OsOpenLockFile(const char* path, OsFile* file);

// Deletes the lock file open as file under path and lets its lock go, in the order that never
// deletes a lock file another program has just taken.
bool OsCloseLockFile(OsFile file, const char* path);

bool OsCloseFile(OsFile file);

// Writes every byte at the end of the file.
bool OsAppendToFile(OsFile file, const char* data, size_t size);

// Reads the file from its beginning to its end, handing take one piece at a time; false when
// a read fails or take returns false. The file's position is not the reader's concern.
bool OsReadFilePieces(OsFile file, bool (*take)(void* context, const char* data, size_t size),
                      void* context);

// Reads the whole file from its beginning.
bool OsReadWholeFile(OsFile file, std::string* content);

// Reads the whole file from its beginning into bytes: in one read while it holds no more than
// the expected size, and to its end all the same when it has grown since.
bool OsReadFileBytes(OsFile file, size_t expected, std::vector<unsigned char>* bytes);

// A path that names the open file itself, for a library that opens files by their paths:
// whatever the path it was opened by leads to meanwhile, the library reads this file (on
// Linux /proc/self/fd/N while the file stays open; elsewhere the path as OsPathForLibraries
// gives it).
bool OsPathOfOpenFile(OsFile file, const char* path, char* out, size_t size);

// Opens a file as a C stream, with fopen's modes, but refuses (null, errno EINVAL) anything
// that is not a regular file and never blocks on opening it. The conversion passes open their
// files through it. A source is read without changing its access time where the system allows.
FILE* OsOpenStream(const char* path, const char* mode);

// Creates a new empty file with a name of its own in the directory, starting with the prefix
// (Windows takes the first three characters of it), and gives back its full path.
bool OsCreateScratchFile(const char* directory, const char* prefix, char* out, size_t size);

// Creates a new empty file under exactly this name, readable and writable by the user alone;
// fails when anything, a dangling link included, stands under the name.
bool OsCreateNewFile(const char* path);

// Gives the file at path the permission bits of like (with asNewFile less the process's file
// creation mask, as any new file gets); with sameOwner its owner and group where the process
// may give them (otherwise the file stays the user's own); with sameTimes its access and
// modification times. On Windows only the times are set.
bool OsSetFileAttributes(const char* path, const OsFileInfo& like, bool asNewFile, bool sameOwner,
                         bool sameTimes);

// Renames a file. Fails when the target exists; the target is never replaced.
bool OsMoveFile(const char* from, const char* to);

// Puts replacement under the name replaced, in one step, and with backup (a name that must be
// free) keeps the file that stood there under that name, so that at every moment its bytes
// stand under its own name or the backup's: a hard link and a rename on POSIX (two renames
// where the file system has no hard links), ReplaceFileA on Windows. On failure both files
// stand where they stood.
bool OsReplaceFile(const char* replaced, const char* replacement, const char* backup);

bool OsDeleteFile(const char* path);

// The file a path names when its last part is a symbolic link: the path to the file itself,
// every link followed. Otherwise the path as it stands (always on Windows).
bool OsResolveLink(const char* path, char* out, size_t size);

// How OsListDirectory compares names with the pattern.
enum OsNameCase {
    OsNameCaseNative,  // as the file system does: ignoring case on Windows, exact on POSIX
    OsNameCaseIgnore,  // ignoring the case of ASCII letters everywhere
};

// The names (no directory part) in the directory that match the pattern, whose wildcards are
// * (any run of characters) and ? (one character); "." and ".." are never listed,
// subdirectories are. Sorted by byte value. False when the directory cannot be read; a
// directory without a match gives true and an empty list. With plainFiles, for each name
// whether the listing says it is a plain file (a regular file, not a link): true spares a
// walk through a tree the look at every file; false says nothing.
bool OsListDirectory(const char* directory, const char* pattern, OsNameCase nameCase,
                     std::vector<std::string>* names, std::vector<bool>* plainFiles = nullptr);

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

// ---- Folders held open --------------------------------------------------------------------
//
// A walk through a tree goes from each folder to the next through the one it holds open, and
// a job in a folder of the tree works through that folder's descriptor: a folder renamed, or
// replaced by a link, while the run goes on is never taken for the one the walk found.

// A directory descriptor on POSIX, a directory HANDLE on Windows (held without sharing its
// deletion, so that nobody can rename or remove the folder while it is held).
using OsFolder = intptr_t;
constexpr OsFolder OsNoFolder = -1;

// Opens the folder at path, following links: the user named it. OsNoFolder on failure.
OsFolder OsOpenFolder(const char* path);

// Opens the folder name inside parent, whose path is parentPath. Without followLinks a link
// (a reparse point on Windows) is refused. OsNoFolder on failure.
OsFolder OsOpenFolderIn(OsFolder parent, const char* parentPath, const char* name,
                        bool followLinks);

// Creates the folder name inside parent (at parentPath), as a folder for the user's files,
// unless something stands under the name already (which this leaves for OsOpenFolderIn to
// take or refuse). False when it could not be created.
bool OsCreateFolderIn(OsFolder parent, const char* parentPath, const char* name);

bool OsCloseFolder(OsFolder folder);

// The names in the folder (at path) as OsListDirectory gives them for the pattern "*", with
// plainFiles as there.
bool OsListFolder(OsFolder folder, const char* path, std::vector<std::string>* names,
                  std::vector<bool>* plainFiles);

// The facts of name inside the folder (at path), as OsGetFileFacts gives them.
bool OsGetFactsIn(OsFolder folder, const char* path, const char* name, OsFileFacts* facts);

// The identity of the folder itself (device and node).
bool OsGetFolderFacts(OsFolder folder, OsFileFacts* facts);

// From now on, on the calling thread, a file of folderPath (a path ending with the
// separator), and folderPath itself, are the ones in the folder held open, whatever stands
// under that path meanwhile; without followLinks a link found there is never followed. A
// thread may work in several folders at once (a source's and its result's). OsNoFolder ends
// the one of folderPath, or with a null folderPath every one. On Windows the paths are used
// as they stand: the held handle keeps the folder where it is.
void OsWorkInFolder(const char* folderPath, OsFolder folder, bool followLinks);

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

// This process's identifier, which no other process living on the machine has.
unsigned long OsProcessId();

// Ends object with end(object) when the calling thread ends, the objects of a thread the
// last first; the program's first thread ends its own when the program ends.
void OsEndWithThread(void* object, void (*end)(void*));

// An object of each thread that owns memory or a handle, as
//     thread_local T& name = OsObjectOfThread<T>();
// MinGW's threads free a thread's thread_local storage before they run the destructors of
// the objects in it, in no fixed order, so such an object kept there can crash the end of a
// thread (velkor-cli.exe -j did). It is made on the heap instead, and OsEndWithThread ends it.
template <typename T>
T& OsObjectOfThread()
{
    T* const object = new T();
    OsEndWithThread(object, [](void* made) { delete static_cast<T*>(made); });
    return *object;
}

// ---- Terminals ---------------------------------------------------------------------------

// True when the standard stream (0 input, 1 output, 2 error) is a terminal (a console on
// Windows). A system call each time: a front end asks once and keeps the answer.
bool OsIsTerminal(int stream);

// ---- Interruptions ------------------------------------------------------------------------

// The signal that asked the program to stop (SIGINT, SIGTERM, SIGHUP, or SIGPIPE when the reader
// of its output has gone; SIGINT for Ctrl-C and Ctrl-Break on Windows), 0 while none has.
// Atomic, as every thread of a parallel run reads it; lock-free, as a signal handler sets it.
extern std::atomic<int> OsInterruptSignal;
static_assert(std::atomic<int>::is_always_lock_free);

// From now on those signals no longer end the program: they set OsInterruptSignal, and
// *alsoSet to 1 when alsoSet is not null, so that the program stops between two steps and
// leaves nothing behind. A signal the program was started to ignore stays ignored.
void OsInstallInterruptHandlers(volatile std::sig_atomic_t* alsoSet);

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
// once and releases it again. The library built here (platform/unlha_library.cpp, for either
// system) takes the command line
//     e "ARCHIVE" "DESTDIR/" PATTERN...
// and puts every member whose name matches a pattern (without regard to case) directly into
// DESTDIR under its own file name. False, without a call, when the library cannot be loaded
// or has no entry point Unlha; otherwise true, with the entry point's result in *result
// (0 for success) when result is not null.
bool OsCallUnlha(const char* libraryName, void* owner, const char* commandLine, char* output,
                 uint32_t outputSize, int* result);
