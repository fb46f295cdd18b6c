#include "compare_command.h"

#include <cstdio>

#include "command_line.h"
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
    return "{\"track\":" + (difference.track >= 0 ? std::to_string(difference.track) : "null") +
           ",\"tick\":" + (difference.tick >= 0 ? std::to_string(difference.tick) : "null") +
           ",\"what\":" + JsonString(difference.what) + "}";
}

void PrintJson(const CompareRequest& request, VerifyResult result,
               const VerifyDifference& difference)
{
    std::string same = result == VerifySame ? "true" : result == VerifyDiffers ? "false" : "null";
    std::string what = result == VerifyDiffers ? JsonDifference(difference) : "null";
    std::string error = result == VerifySame || result == VerifyDiffers
                            ? "null"
                            : JsonString(DifferenceText(difference));
    printf("{\"first\":%s,\"second\":%s,\"same\":%s,\"difference\":%s,\"error\":%s}\n",
           JsonString(request.first).c_str(), JsonString(request.second).c_str(), same.c_str(),
           what.c_str(), error.c_str());
}

}  // namespace

int RunCompareCommand(const CompareRequest& request)
{
    LoadSettings();
    VerifyDifference difference;
    VerifyResult result = CompareMidiFiles(request.first.c_str(), request.second.c_str(),
                                           VerifyRules{}.releaseMilliseconds, &difference);
    if (result == VerifySame && request.render) {
        RenderOutcome rendered = RenderAlike(request.first.c_str(), request.second.c_str(),
                                             request.soundFont.c_str(), &difference.what);
        if (rendered != RenderSame) {
            result = rendered == RenderDiffers ? VerifyDiffers : VerifyUnreadable;
            difference.track = -1;
            difference.tick = -1;
        }
    }
    if (request.json) {
        PrintJson(request, result, difference);
    } else if (result == VerifySame || result == VerifyDiffers) {
        if (!request.quiet && result == VerifySame)
            // TRANSLATORS: two files that play alike, whatever their bytes.
            fputs(
                Printed(_("%s and %s are the same music\n"), request.first, request.second).c_str(),
                stdout);
        if (!request.quiet && result == VerifyDiffers)
            // TRANSLATORS: the two files, then where and what differs (in English).
            fputs(Printed(_("%s and %s differ: %s\n"), request.first, request.second,
                          DifferenceText(difference))
                      .c_str(),
                  stdout);
    } else {
        // TRANSLATORS: the two files, then why (in English).
        fprintf(stderr, "%s: %s", ProgramName,
                Printed(_("%s and %s cannot be compared: %s\n"), request.first, request.second,
                        DifferenceText(difference))
                    .c_str());
    }
    if (result == VerifySame) return ExitSame;
    return result == VerifyDiffers ? ExitDifferent : ExitUnreadable;
}
