// The check's calls on files failed one at a time: a check that could not read both files
// whole never says that they are the same.
#include <gtest/gtest.h>

#include "verify_test_support.h"

namespace {

int CallsLeft;      // calls before the one that fails; below 0 once it has failed
FILE* FileInError;  // the file whose read failed

bool FailsNow()
{
    return CallsLeft-- == 0;
}

FILE* FaultyOpen(const char* path, const char* mode)
{
    return FailsNow() ? nullptr : DefaultVerifyFiles.open(path, mode);
}

size_t FaultyRead(void* buffer, size_t size, size_t count, FILE* file)
{
    if (!FailsNow()) return DefaultVerifyFiles.read(buffer, size, count, file);
    FileInError = file;
    return 0;
}

int FaultyError(FILE* file)
{
    return FailsNow() || file == FileInError ? 1 : DefaultVerifyFiles.error(file);
}

int FaultyClose(FILE* file)
{
    int result = DefaultVerifyFiles.close(file);
    return FailsNow() ? EOF : result;
}

TEST(FileCalls, AnyFailedCallMakesTheFilesUnreadable)
{
    VerifyRules rules = Rules("all");
    Bytes source = Smf({Track(Concat({Meta(0, 0x03, {'T'}), Control(0, 7, 100), NoteOn(0, 60, 100),
                                      Control(10, 7, 100), NoteOff(10, 60)}))});
    Bytes result = EngineResult(source, rules);
    const VerifyFileCalls faulty = {FaultyOpen, FaultyRead, FaultyError, FaultyClose};
    int failed = 0;
    for (int call = 0;; ++call) {
        CallsLeft = call;
        FileInError = nullptr;
        Verdict verdict = Check(source, result, rules, faulty);
        if (CallsLeft >= 0) {
            // Every call went through: there was none left to fail.
            EXPECT_EQ(verdict.result, VerifySame) << verdict.difference.what;
            break;
        }
        ++failed;
        EXPECT_EQ(verdict.result, VerifyUnreadable) << "call " << call << " failed";
        EXPECT_FALSE(verdict.difference.what.empty());
    }
    // Two opens, reads up to the end of each file, and two closes at the least.
    EXPECT_GE(failed, 6);
}

}  // namespace
