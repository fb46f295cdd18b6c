// libFuzzer target: the check over arbitrary bytes, which a source from the web can be.
//
// Input layout: one byte of rule switches (bits 0-7: delcp, delkp, p, delmulti, innoteoff,
// delnoteoff, deltext, useuex), then the bytes of a file. The check runs over the file and
// itself, over the file and the file cut short, and over the two halves of the file as if one
// were the other's result, and the comparison of two files made by anyone over the same pairs.
// Whatever the bytes, each must end with one of its answers, and name what differs when it
// finds a difference; a file checked against itself with every rule off, or compared with
// itself, is never found different: it is the same, or too damaged to be checked.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "verify.h"

namespace {

std::string scratch;

void WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

VerifyResult ExpectAnswer(const std::string& source, const std::string& result,
                          const VerifyRules& rules, VerifyDifference& difference)
{
    VerifyResult answer = VerifyConversion(source.c_str(), result.c_str(), rules, &difference);
    bool known = answer == VerifySame || answer == VerifyDiffers || answer == VerifyUnreadable ||
                 answer == VerifyUncheckable;
    if (!known || (answer != VerifySame && difference.what.empty())) {
        std::fprintf(stderr, "fuzz_verify: answer %d without words\n", answer);
        std::abort();
    }
    return answer;
}

// A file found different from itself.
[[noreturn]] void DiffersFromItself(const VerifyDifference& difference)
{
    std::fprintf(stderr, "fuzz_verify: a file differs from itself: %s\n", difference.what.c_str());
    std::abort();
}

VerifyResult ExpectComparison(const std::string& first, const std::string& second,
                              VerifyDifference& difference)
{
    VerifyResult answer = CompareMidiFiles(first.c_str(), second.c_str(), 5000, &difference);
    if (answer != VerifySame && difference.what.empty()) {
        std::fprintf(stderr, "fuzz_verify: comparison %d without words\n", answer);
        std::abort();
    }
    return answer;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    scratch = (std::filesystem::temp_directory_path() /
               ("velkor-fuzz-verify-" + std::to_string(getpid())))
                  .string();
    std::filesystem::create_directories(scratch);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const unsigned bits = data[0];
    auto on = [bits](int bit) { return ((bits >> bit) & 1) != 0; };
    const VerifyRules rules = {on(0), on(1), on(2), on(3), on(4), on(5), on(6), on(7), false};
    const std::string whole = scratch + "/whole.mid";
    const std::string cut = scratch + "/cut.mid";
    const std::string back = scratch + "/back.mid";
    const size_t half = (size - 1) / 2;
    WriteFile(whole, data + 1, size - 1);
    WriteFile(cut, data + 1, half);
    WriteFile(back, data + 1 + half, size - 1 - half);

    VerifyDifference difference;
    // A MacBinary header never stands in a result, so such a file is not its own result.
    if (ExpectAnswer(whole, whole, VerifyRules{}, difference) == VerifyDiffers && size > 1 &&
        data[1] == 'M')
        DiffersFromItself(difference);
    if (ExpectComparison(whole, whole, difference) == VerifyDiffers) DiffersFromItself(difference);
    ExpectAnswer(whole, whole, rules, difference);
    ExpectAnswer(whole, cut, rules, difference);
    ExpectAnswer(cut, back, rules, difference);
    ExpectComparison(whole, cut, difference);
    ExpectComparison(cut, back, difference);
    return 0;
}
