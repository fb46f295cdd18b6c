/*
 * Compares two MIDI files, and on request their rendered audio as well, then tells the outcome as
 * JSON or as a translated sentence and turns it into an exit status. RunCompareCommand holds the
 * flow: load the settings, compare the files, perhaps compare the renderings, print. One result
 * and one difference carry the verdict of either comparison, so the printing and the exit status
 * need not know which one produced it.
 */
#include "compare_command.h"

#include <cstdio>

#include "command_line.h"
#include "platform.h"
#include "render_check.h"
#include "report_lines.h"
#include "settings.h"
#include "translation.h"
#include "verify.h"

namespace {

constexpr int ExitSame = 0;
constexpr int ExitDifferent = 1;
constexpr int ExitUnreadable = 2;

std::string JsonDifference(const VerifyDifference& difference)
{
    // A negative track or tick becomes null: track 2 with tick -1 gives "track":2,"tick":null. The
    // parentheses are needed because + binds tighter than ?:.
    return "{\"track\":" + (difference.track >= 0 ? std::to_string(difference.track) : "null") +
           ",\"tick\":" + (difference.tick >= 0 ? std::to_string(difference.tick) : "null") +
           ",\"what\":" + JsonString(difference.what) + "}";
}

void PrintJson(const CompareRequest& request, VerifyResult result,
               const VerifyDifference& difference)
{
    // Three-valued: null means no verdict was reached, and then error holds the reason. At most
    // one of difference and error is filled; for files that are the same both are null.
    std::string same = result == VerifySame ? "true" : result == VerifyDiffers ? "false" : "null";
    std::string what = result == VerifyDiffers ? JsonDifference(difference) : "null";
    std::string error = result == VerifySame || result == VerifyDiffers
                            ? "null"
                            : JsonString(DifferenceText(difference));
    const std::string json = "{\"first\":" + JsonString(request.first) +
                             ",\"second\":" + JsonString(request.second) + ",\"same\":" + same +
                             ",\"difference\":" + what + ",\"error\":" + error + "}\n";
    OsWriteText(stdout, json, true);
}

}  // namespace

int RunCompareCommand(const CompareRequest& request)
{
    LoadSettings();
    VerifyDifference difference;
    // Opened as the platform opens files, by any name the user gave.
    VerifyFileCalls files = DefaultVerifyFiles;
    files.open = OsOpenStream;
    VerifyResult result = CompareMidiFiles(request.first.c_str(), request.second.c_str(),
                                           VerifyRules{}.releaseMilliseconds, &difference, files);
    // Rendering is tried once the first comparison has found no difference, so a difference found
    // there is the one reported.
    if (result == VerifySame && request.render) {
        DifferenceWords what;
        RenderOutcome rendered = RenderAlike(request.first.c_str(), request.second.c_str(),
                                             request.soundFont.c_str(), &what);
        if (rendered != RenderSame) {
            // Outcomes other than RenderSame and RenderDiffers count as unreadable and end in exit
            // status 2.
            result = rendered == RenderDiffers ? VerifyDiffers : VerifyUnreadable;
            difference = VerifyDifference{};
            Tell(difference, std::move(what));
        }
    }
    if (request.json) {
        // JSON is printed even with quiet set; quiet silences the two verdict sentences below, but
        // not the message on standard error.
        PrintJson(request, result, difference);
    } else if (result == VerifySame || result == VerifyDiffers) {
        if (!request.quiet && result == VerifySame)
            // TRANSLATORS: two files that play alike, whatever their bytes.
            OsWriteText(stdout, Printed(_("%s and %s are the same music\n"), request.first,
                                        request.second));
        if (!request.quiet && result == VerifyDiffers)
            // TRANSLATORS: the two files, then where and what differs.
            OsWriteText(stdout, Printed(_("%s and %s differ: %s\n"), request.first, request.second,
                                        DifferenceText(difference, Translated)));
    } else {
        // TRANSLATORS: the two files, then why.
        OsWriteText(stderr, ProgramName + std::string(": ") +
                                Printed(_("%s and %s cannot be compared: %s\n"), request.first,
                                        request.second, DifferenceText(difference, Translated)));
    }
    if (result == VerifySame) return ExitSame;
    return result == VerifyDiffers ? ExitDifferent : ExitUnreadable;
}
