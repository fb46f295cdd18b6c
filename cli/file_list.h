// The files a run converts, found from the paths the user named: files, wildcards, trees
// (with -r) and standard input ("-").
#pragma once

#include <string>
#include <vector>

struct FileToConvert {
    // What the run does here: convert a file, or tell the user why a path named none.
    bool convert = true;
    std::string shownPath;       // the file as the user named it, for every message about it
    std::string directory;       // absolute, ending with the separator; the job's current directory
    std::string name;            // the file's name in that directory
    std::string relativeOutput;  // its place under -o DIR: the path under the tree it came from
    bool fromStdin = false;      // "-": the input is copied into the work directory first
    std::string problem;         // when not converted: the message, naming shownPath
    bool noteOnly = false;       // the problem is a note: nothing was to be converted here
    // Found in a tree: its folder is reached again from the tree's top one folder at a time,
    // each opened from the one before, and must be the folder the walk found there.
    bool inTree = false;
    std::string treeTop;     // absolute, as the user named it, ending with the separator
    std::string treeFolder;  // under treeTop, ending with the separator; empty at the top
    uint64_t folderDevice = 0, folderNode = 0;
    bool followLinks = false;  // -L
};

struct FileSearch {
    bool recursive = false;    // -r
    bool dereference = false;  // -L
    std::string outputFolder;  // -o DIR, absolute: never walked, though it is in a tree
};

// Every file the paths name, in order: a path's own files in the order of their relative
// paths' bytes, one path after the other. Problems (nothing found, a directory without -r)
// stand where the path stood; so do the notes on links a tree walk does not follow.
std::vector<FileToConvert> FindFilesToConvert(const std::vector<std::string>& paths,
                                              const FileSearch& search);

// True for the names a tree walk converts: .mid, .midi, .kar, .smf and .lzh in any case.
bool HasConvertibleExtension(const std::string& name);

// True when the name ends in .lzh, in any case.
bool IsArchiveName(const std::string& name);

// A path the user typed, made absolute against the current directory. False when the
// current directory cannot be read.
bool MakeAbsolute(const std::string& path, std::string* absolute);
