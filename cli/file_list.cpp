/*
 * Turns the paths of the command line into the list of files to convert. FindFilesToConvert makes
 * a path absolute, hands what exists to AddNamed, and otherwise tries the last part as a wildcard
 * pattern. AddNamed adds a file directly or lets Walk descend into a directory, which gathers its
 * finds in a TreeWalk to be sorted before they join the list. Failures are added as entries with
 * convert false, so one bad path does not stop the rest and its message keeps its place among the
 * files.
 */
#include "file_list.h"
#include "ascii_case.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "message_texts.h"
#include "platform.h"
#include "translation.h"

namespace {

using Identity = std::pair<uint64_t, uint64_t>;

FileToConvert Problem(const std::string& shownPath, const std::string& message)
{
    FileToConvert problem;
    problem.convert = false;
    problem.shownPath = shownPath;
    problem.problem = message;
    return problem;
}

FileToConvert File(const std::string& shownPath, const std::string& absolute,
                   const std::string& relativeOutput)
{
    FileToConvert file;
    file.shownPath = shownPath;
    const char* name = OsFileNamePart(absolute.c_str());
    // Cuts the absolute path where the file name starts, so the directory keeps its trailing
    // separator: /music/a/song.mid gives /music/a/ and song.mid. The subtraction works because
    // OsFileNamePart returns a pointer into the same string.
    file.directory = absolute.substr(0, static_cast<size_t>(name - absolute.c_str()));
    file.name = name;
    file.relativeOutput = relativeOutput;
    return file;
}

struct TreeWalk {
    const FileSearch& search;
    // The directories from the root down to the one in hand: a link back to any of them
    // would be a loop.
    std::vector<Identity> ancestors;
    Identity outputFolder;  // (0, 0) when there is none yet
    // Found under the root: the relative path and what stands there.
    std::vector<std::pair<std::string, FileToConvert>> found;
};

// A link the walk does not follow: the user hears of it, as from gzip.
FileToConvert LinkNote(const std::string& shownPath)
{
    FileToConvert note =
        Problem(shownPath, _("a symbolic link, not followed in a tree (-L follows links)"));
    note.noteOnly = true;
    return note;
}

// Walks the folder held open at rootDirectory + relativeDirectory: each folder inside is
// opened from it, a link only with -L.
void Walk(TreeWalk& walk, OsFolder folder, const std::string& shownRoot,
          const std::string& rootDirectory, const std::string& relativeDirectory)
{
    // relativeDirectory is empty at the root and otherwise ends in a separator, so a name can be
    // appended to it directly, as in a/ + b.mid. The caller opened folder and closes it after this
    // returns, on the early return as well.
    std::string directory = JoinPath(rootDirectory, relativeDirectory);
    std::vector<std::string> names;
    std::vector<bool> plainFiles;
    OsFileFacts here;
    if (!OsGetFolderFacts(folder, &here) ||
        !OsListFolder(folder, directory.c_str(), &names, &plainFiles)) {
        std::string shown = JoinPath(shownRoot, relativeDirectory);
        walk.found.emplace_back(
            relativeDirectory,
            Problem(shown, Printed(_("cannot read the directory %s"), directory)));
        return;
    }
    const bool follow = walk.search.dereference;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        // The listing tells a plain file from the rest: in a library of thousands of songs,
        // only folders and links are looked at one by one.
        if (plainFiles[i] && !HasConvertibleExtension(name)) continue;
        std::string relative = relativeDirectory + name;
        if (!plainFiles[i]) {
            OsFileFacts facts;
            if (!OsGetFactsIn(folder, directory.c_str(), name.c_str(), &facts))
                continue;  // gone since it was listed
            if (facts.isLink && !follow) {
                if (facts.isDirectory || HasConvertibleExtension(name))
                    walk.found.emplace_back(relative, LinkNote(JoinPath(shownRoot, relative)));
                continue;
            }
            if (facts.isDirectory) {
                Identity identity{facts.device, facts.node};
                // The output folder is skipped so that converted files in it are not taken as
                // input. The ancestors are checked, not all folders seen so far: with -L, two
                // links to one folder in different places are both walked, while a link inside a/
                // back to a/ is passed over.
                if (identity == walk.outputFolder ||
                    std::find(walk.ancestors.begin(), walk.ancestors.end(), identity) !=
                        walk.ancestors.end())
                    continue;
                OsFolder inside = OsOpenFolderIn(folder, directory.c_str(), name.c_str(), follow);
                if (inside == OsNoFolder) {
                    std::string shown = JoinPath(shownRoot, relative);
                    walk.found.emplace_back(
                        relative, Problem(shown, Printed(_("cannot read the directory %s"),
                                                         JoinPath(rootDirectory, relative))));
                    continue;
                }
                // Pushed and popped around the recursion so that the list holds just the path from
                // the root; a folder left on it would hide a later link to the same place. The
                // folders on that path stay open meanwhile, one per level.
                walk.ancestors.push_back(identity);
                Walk(walk, inside, shownRoot, rootDirectory, relative + OsPathSeparator);
                walk.ancestors.pop_back();
                OsCloseFolder(inside);
                continue;
            }
            // What is left here was neither listed as plain nor is a directory, such as a followed
            // link to a file. A link whose node is 0 is passed over; FindFilesToConvert does not
            // take one as existing either.
            if (!HasConvertibleExtension(name) || (facts.isLink && facts.node == 0)) continue;
        }
        FileToConvert file =
            File(JoinPath(shownRoot, relative), JoinPath(rootDirectory, relative), relative);
        file.inTree = true;
        file.treeTop = JoinPath(rootDirectory, "");
        file.treeFolder = relativeDirectory;
        file.folderDevice = here.device;
        file.folderNode = here.node;
        file.followLinks = follow;
        walk.found.emplace_back(relative, std::move(file));
    }
}

// A path that exists: a file, or a directory (converted as a tree with -r).
void AddNamed(const std::string& shownPath, const std::string& absolute, const OsFileFacts& facts,
              const FileSearch& search, std::vector<FileToConvert>* files)
{
    // A file named outright is taken whatever its extension; the extension test applies inside
    // trees.
    if (!facts.isDirectory) {
        files->push_back(File(shownPath, absolute, OsFileNamePart(absolute.c_str())));
        return;
    }
    if (!search.recursive) {
        files->push_back(Problem(
            shownPath, _("is a directory (-r converts the MIDI files and archives in it)")));
        return;
    }
    OsFolder root = OsOpenFolder(absolute.c_str());
    if (root == OsNoFolder) {
        files->push_back(Problem(shownPath, Printed(_("cannot read the directory %s"), absolute)));
        return;
    }
    // The root goes in as the first ancestor, so a link back to it is caught too.
    TreeWalk walk{search, {{facts.device, facts.node}}, {0, 0}, {}};
    OsFileFacts output;
    if (!search.outputFolder.empty() && OsGetFileFacts(search.outputFolder.c_str(), &output) &&
        output.isDirectory)
        walk.outputFolder = {output.device, output.node};
    Walk(walk, root, shownPath, absolute, "");
    OsCloseFolder(root);
    // The relative paths' bytes give the order, whatever order the directories listed; a
    // tree of one folder comes in that order already.
    auto byPath = [](const auto& a, const auto& b) { return a.first < b.first; };
    // Listing order is not enough once there are subfolders: by name, folder a comes before
    // a-b.mid, yet a-b.mid sorts before a/x.mid because - is a smaller byte than /.
    if (!std::is_sorted(walk.found.begin(), walk.found.end(), byPath))
        std::stable_sort(walk.found.begin(), walk.found.end(), byPath);
    for (auto& entry : walk.found) files->push_back(std::move(entry.second));
}

bool HasWildcard(const char* name)
{
    for (; *name != '\0'; ++name) {
        if (*name == '*' || *name == '?') return true;
    }
    return false;
}

}  // namespace

bool HasConvertibleExtension(const std::string& name)
{
    for (const char* ending : {".mid", ".midi", ".kar", ".smf", ".lzh"}) {
        if (EndsWithIgnoringAsciiCase(name, ending)) return true;
    }
    return false;
}

bool IsArchiveName(const std::string& name)
{
    return EndsWithIgnoringAsciiCase(name, ".lzh");
}

bool MakeAbsolute(const std::string& path, std::string* absolute)
{
    // A colon in second place counts as rooted, so C:\songs\a.mid is kept as given.
    bool rooted =
        !path.empty() && (OsIsPathSeparator(path[0]) || (path.size() > 1 && path[1] == ':'));
    if (rooted) {
        *absolute = path;
        return true;
    }
    char current[PathBufferSize];
    if (!OsGetCurrentDirectory(current, sizeof current)) return false;
    *absolute = JoinPath(current, path);
    return true;
}

std::vector<FileToConvert> FindFilesToConvert(const std::vector<std::string>& paths,
                                              const FileSearch& search)
{
    std::vector<FileToConvert> files;
    for (const std::string& path : paths) {
        if (path == "-") {
            FileToConvert input;
            input.shownPath = "-";
            input.fromStdin = true;
            files.push_back(input);
            continue;
        }
        std::string absolute;
        if (!MakeAbsolute(path, &absolute)) {
            files.push_back(Problem(path, _("the current directory cannot be read")));
            continue;
        }
        // A name that exists is taken as it stands, even with a * or ? in it.
        OsFileFacts facts;
        if (OsGetFileFacts(absolute.c_str(), &facts) && (!facts.isLink || facts.node != 0)) {
            AddNamed(path, absolute, facts, search, &files);
            continue;
        }
        const char* pattern = OsFileNamePart(absolute.c_str());
        std::vector<std::string> names;
        std::string directory = absolute.substr(0, static_cast<size_t>(pattern - absolute.c_str()));
        // Wildcards are expanded in the last part of the path alone, ignoring case. A pattern
        // without a match falls through to the missing-source message.
        if (HasWildcard(pattern) &&
            OsListDirectory(directory.c_str(), pattern, OsNameCaseIgnore, &names) &&
            !names.empty()) {
            std::string typedDirectory = path.substr(0, path.size() - strlen(pattern));
            for (const std::string& name : names) {
                std::string match = directory + name;
                // A match gone since the listing is dropped silently. A matching directory is
                // treated like one named directly, so it needs -r.
                if (OsGetFileFacts(match.c_str(), &facts))
                    AddNamed(typedDirectory + name, match, facts, search, &files);
            }
            continue;
        }
        files.push_back(Problem(path, ProgramText(TextSourceMissing)));
    }
    return files;
}
