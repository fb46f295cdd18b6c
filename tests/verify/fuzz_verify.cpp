// libFuzzer target: the check over arbitrary bytes, which a source from the web can be.
//
// Input layout: one byte of rule switches (bits 0-7: delcp, delkp, p, delmulti, innoteoff,
// delnoteoff, deltext, useuex), then the bytes of a file. The check runs over the file and
// itself, over the file and the file cut short, and over the two halves of the file as if one
// were the other's result, and the comparison of two files made by anyone over the same pairs.
// Whatever the bytes, each must end with one of its answers, and name what differs when it
// finds a difference, in English and in Japanese; a file checked against itself with every rule
// off, or compared with itself, is never found different: it is the same, or too damaged to be
// checked.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "verify.h"

namespace {

VerifyResult ExpectAnswer(const VerifyInput& source, const VerifyInput& result,
                          const VerifyRules& rules, VerifyDifference& difference)
{
    VerifyResult answer = VerifyConversion(source, result, rules, &difference);
    bool known = answer == VerifySame || answer == VerifyDiffers || answer == VerifyUnreadable ||
                 answer == VerifyUncheckable;
    if (!known || (answer != VerifySame && (difference.what.empty() ||
                                            DifferenceText(difference, JapaneseOfCheck).empty()))) {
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

VerifyResult ExpectComparison(const VerifyInput& first, const VerifyInput& second,
                              VerifyDifference& difference)
{
    VerifyResult answer = CompareMidiFiles(first, second, 5000, &difference);
    if (answer != VerifySame &&
        (difference.what.empty() || DifferenceText(difference, JapaneseOfCheck).empty())) {
        std::fprintf(stderr, "fuzz_verify: comparison %d without words\n", answer);
        std::abort();
    }
    return answer;
}

}  // namespace

// Nothing to set up: the files are checked in memory.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const unsigned bits = data[0];
    auto on = [bits](int bit) { return ((bits >> bit) & 1) != 0; };
    VerifyRules rules{};
    bool* const switches[] = {&rules.delcp,     &rules.delkp,      &rules.p,       &rules.delmulti,
                              &rules.innoteoff, &rules.delnoteoff, &rules.deltext, &rules.useuex};
    for (int bit = 0; bit < 8; ++bit) *switches[bit] = on(bit);
    const size_t half = (size - 1) / 2;
    const VerifyInput whole{nullptr, data + 1, size - 1};
    const VerifyInput cut{nullptr, data + 1, half};
    const VerifyInput back{nullptr, data + 1 + half, size - 1 - half};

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
