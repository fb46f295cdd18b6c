// The convert commands: every file that a path with wildcards names is converted in turn.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "job.h"
#include "platform.h"
#include "setting_keys.h"
#include "settings.h"

bool FindConvertMatches(const char* pathText, std::string* directory,
                        std::vector<std::string>* names)
{
    const char* pattern = OsFileNamePart(pathText);
    directory->assign(pathText, static_cast<size_t>(pattern - pathText));
    names->clear();
    // A path with nothing after its directory part has no match, which is not a failure: names
    // stays empty and no directory is read.
    if (pattern[0] == 0) return true;
    char listed[PathBufferSize];
    // Only the listing needs a directory to look in; *directory itself stays empty, so the matches
    // keep their bare names.
    if (directory->empty()) {
        if (!OsGetCurrentDirectory(listed, sizeof listed)) return false;
    } else {
        snprintf(listed, sizeof listed, "%s", directory->c_str());
    }
    return OsListDirectory(listed, pattern, OsNameCaseNative, names);
}

JobRequest RequestBySettings(const std::string& source)
{
    JobRequest request;
    request.source = source;
    // An empty newmiddir is passed on as well: the job then converts nothing, rather than falling
    // back to replacing the source.
    if (FlagIsOn(Settings, &SettingsRecord::n)) {
        request.placement = PlaceAtFile;
        request.destination = Settings.newmiddir;
    }
    return request;
}

ConvertCommandTally RunConvertCommand(const FrontEndHooks& hooks, const JobPolicy& policy,
                                      bool saveAs, const char* pathText,
                                      void (*beforeEachJob)(const char* name, int number,
                                                            int count))
{
    ConvertCommandTally tally;
    std::string directory;
    std::vector<std::string> names;
    if (!FindConvertMatches(pathText, &directory, &names)) return tally;
    tally.matches = static_cast<int>(names.size());
    // The names were all read before the first job, so a result written among them is not taken up
    // as a further match.
    for (size_t i = 0; i < names.size() && OsInterruptSignal == 0; ++i) {
        if (beforeEachJob != nullptr)
            beforeEachJob(names[i].c_str(), static_cast<int>(i) + 1, tally.matches);
        // The match as the path named it: its directory part, as typed, and its name.
        JobRequest request = RequestBySettings(directory + names[i]);
        if (saveAs) {
            char chosen[PathBufferSize];
            // A cancelled match still counts in matches, but not in converted.
            if (!hooks.AskSaveName(request.source.c_str(), chosen, sizeof chosen)) continue;
            request.placement = PlaceAtFile;
            request.destination = chosen;
        }
        if (RunConversionJob(hooks, policy, request).outcome == JobConverted) ++tally.converted;
    }
    return tally;
}
