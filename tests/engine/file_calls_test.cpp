// The passes' file calls: every one of them can fail, and a pass that meets a failure says so,
// names the file and leaves no file open.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "engine_test_support.h"

namespace {

// The C library's calls, counted; the call numbered failAt fails. Remembers which file each
// call was about, so that a test can tell what the pass should report.
struct CallRecord {
    int calls = 0;
    int failAt = 0;  // 0: none fails
    std::string failedPath;
    std::map<FILE*, std::string> paths;
    std::set<FILE*> errored;
    int opened = 0;
    int closed = 0;
    int64_t bytesRead = 0;
};

CallRecord Calls;

bool FailsNow(FILE* file)
{
    if (++Calls.calls != Calls.failAt) return false;
    if (file != nullptr) {
        Calls.failedPath = Calls.paths[file];
        Calls.errored.insert(file);
    }
    return true;
}

FILE* CountedOpen(const char* path, const char* mode)
{
    if (FailsNow(nullptr)) {
        Calls.failedPath = path;
        return nullptr;
    }
    FILE* file = DefaultEngineFiles.open(path, mode);
    if (file != nullptr) {
        ++Calls.opened;
        Calls.paths[file] = path;
    }
    return file;
}

size_t CountedRead(void* buffer, size_t size, size_t count, FILE* file)
{
    if (FailsNow(file)) return 0;
    size_t got = DefaultEngineFiles.read(buffer, size, count, file);
    Calls.bytesRead += static_cast<int64_t>(got * size);
    return got;
}

size_t CountedWrite(const void* buffer, size_t size, size_t count, FILE* file)
{
    return FailsNow(file) ? 0 : DefaultEngineFiles.write(buffer, size, count, file);
}

int CountedSeek(FILE* file, int64_t offset, int whence)
{
    return FailsNow(file) ? -1 : DefaultEngineFiles.seek(file, offset, whence);
}

int64_t CountedTell(FILE* file)
{
    return FailsNow(file) ? -1 : DefaultEngineFiles.tell(file);
}

int CountedFlush(FILE* file)
{
    return FailsNow(file) ? EOF : DefaultEngineFiles.flush(file);
}

int CountedSync(FILE* file)
{
    return FailsNow(file) ? -1 : DefaultEngineFiles.sync(file);
}

int CountedClose(FILE* file)
{
    bool fails = FailsNow(file);
    ++Calls.closed;
    Calls.errored.erase(file);
    Calls.paths.erase(file);
    // The file is closed all the same, as fclose does when it reports an error.
    int result = DefaultEngineFiles.close(file);
    return fails ? EOF : result;
}

int CountedError(FILE* file)
{
    if (FailsNow(file)) return 1;
    return Calls.errored.count(file) != 0 ? 1 : DefaultEngineFiles.error(file);
}

const EngineFileCalls CountedCalls = {CountedOpen, CountedRead,  CountedWrite,
                                      CountedSeek, CountedTell,  CountedFlush,
                                      CountedSync, CountedClose, CountedError};

// Installs the counted calls for one test and puts the C library's back afterwards.
struct CountedFiles {
    explicit CountedFiles(int failAt)
    {
        Calls = CallRecord{};
        Calls.failAt = failAt;
        TestEngine().EngineFiles = CountedCalls;
    }
    ~CountedFiles() { TestEngine().EngineFiles = DefaultEngineFiles; }
};

// A file of two tracks larger than the passes' read buffer and output window, so that both
// passes read, seek and write many times, with rules on that read the file ahead.
Bytes LargeSource()
{
    Bytes first = {0x00, 0xFF, 0x03, 0x01, 'T'};
    Bytes second;
    for (int i = 0; i < 60000; ++i) {
        uint8_t key = static_cast<uint8_t>(40 + i % 30);
        first.insert(first.end(), {0x00, 0x90, key, 0x40, 0x05, 0x80, key, 0x40, 0x00, 0xD0, 0x10});
        second.insert(second.end(), {0x00, 0xB1, 0x07, static_cast<uint8_t>(i / 3 % 100)});
    }
    return Smf({Concat({first, EndOfTrackEvent}), Concat({second, EndOfTrackEvent})});
}

TEST(FileCalls, EveryFailingCallEndsItsPassWithTheFileNamed)
{
    SetRules({"delcp", "delnoteoff", "delmulti", "innoteoff"});
    ScratchDir scratch;
    const std::string source = scratch / "source.mid";
    const std::string between = scratch / "between";
    const std::string result = scratch / "result.mid";
    WriteFile(source, LargeSource());

    // The intermediate on disk, in memory, and in memory until it goes to its file.
    for (const size_t memoryLimit : {size_t{0}, size_t{64} << 20, size_t{100000}}) {
        SCOPED_TRACE(memoryLimit);
        TestEngine().IntermediateMemoryLimit = memoryLimit;
        int lastCall = 0;
        for (int n = 1;; ++n) {
            CountedFiles files(n);
            const int16_t filtered = RunFilterPass(TestEngine(), source.c_str(), between.c_str());
            const int filterCalls = Calls.calls;
            int16_t compacted = ResultSuccess;
            if (filtered == ResultSuccess)
                compacted = RunCompactPass(TestEngine(), between.c_str(), result.c_str());
            EXPECT_EQ(Calls.opened, Calls.closed) << "call " << n;
            if (Calls.calls < n) {
                // Every call of a whole conversion has failed once.
                EXPECT_EQ(filtered, ResultSuccess);
                EXPECT_EQ(compacted, ResultSuccess);
                lastCall = n - 1;
                break;
            }
            const bool inFilterPass = n <= filterCalls;
            const int16_t reported = inFilterPass ? filtered : compacted;
            const std::string& input = inFilterPass ? source : between;
            const std::string& output = inFilterPass ? between : result;
            ASSERT_TRUE(Calls.failedPath == input || Calls.failedPath == output)
                << "call " << n << " was about " << Calls.failedPath;
            const int16_t expected =
                Calls.failedPath == input ? ResultSourceUnreadable : ResultTargetNotCreated;
            EXPECT_EQ(reported, expected) << "call " << n;
            EXPECT_EQ(TestEngine().FailedPath, Calls.failedPath) << "call " << n;
        }
        // Reads, writes and seeks of both passes, not only the openings.
        EXPECT_GT(lastCall, 25);
    }
    TestEngine().IntermediateMemoryLimit = 0;
}

int Reports = 0;
std::atomic<int> Cancel = 0;

void CancelOnFirstReport(void*, int16_t)
{
    ++Reports;
    Cancel = 1;
}

TEST(Cancelling, APassStopsAtItsNextReportClosesItsFilesAndSaysSo)
{
    SetRules({"delcp", "delmulti", "innoteoff"});
    ScratchDir scratch;
    const std::string source = scratch / "source.mid";
    const std::string between = scratch / "between";
    const std::string result = scratch / "result.mid";
    WriteFile(source, LargeSource());
    ASSERT_EQ(RunFilterPass(TestEngine(), source.c_str(), between.c_str()), ResultSuccess);
    TestEngine().CancelPass = &Cancel;

    struct Case {
        const char* pass;
        int16_t (*run)(EngineState&, const char*, const char*);
        const std::string& input;
        const std::string& output;
    } cases[] = {
        {"filter", RunFilterPass, source, between},
        {"compact", RunCompactPass, between, result},
    };
    for (const Case& c : cases) {
        CountedFiles files(0);
        Reports = 0;
        TestEngine().ProgressSink = CancelOnFirstReport;
        const int16_t cancelled = c.run(TestEngine(), c.input.c_str(), c.output.c_str());
        TestEngine().ProgressSink = nullptr;
        EXPECT_EQ(cancelled, ResultCancelled) << c.pass;
        EXPECT_EQ(Reports, 1) << c.pass;
        EXPECT_EQ(Calls.opened, 2) << c.pass;
        EXPECT_EQ(Calls.closed, 2) << c.pass;

        // Still set: the next pass does not even open its files.
        Calls = CallRecord{};
        EXPECT_EQ(c.run(TestEngine(), c.input.c_str(), c.output.c_str()), ResultCancelled)
            << c.pass;
        EXPECT_EQ(Calls.calls, 0) << c.pass;
        Cancel = 0;
    }
    TestEngine().CancelPass = nullptr;
}

TEST(Reading, AFileOfOneTrackIsReadOnceAndOneOfSeveralTwice)
{
    // The rules that judge an event by the ones before it need to know first which tracks each
    // channel's events stand in; with one track there is nothing to find out. (innoteoff reads
    // every file twice, for its tempo map.)
    SetRules({"delmulti", "p"});
    ScratchDir scratch;
    const Bytes several = LargeSource();
    const Bytes one = Smf({TrackChunksOf(several)[0]});
    for (const Bytes* source : {&one, &several}) {
        WriteFile(scratch / "source.mid", *source);
        CountedFiles files(0);
        ASSERT_EQ(RunFilterPass(TestEngine(), (scratch / "source.mid").c_str(),
                                (scratch / "between").c_str()),
                  ResultSuccess);
        const int64_t size = static_cast<int64_t>(source->size());
        const int64_t reads = source == &one ? 1 : 2;
        // Not a byte more: looking at where the chunks stand reads nothing again, and the header
        // before the tracks is read once.
        EXPECT_LE(Calls.bytesRead, reads * size) << reads;
        EXPECT_GE(Calls.bytesRead, reads * size - 14) << reads;
    }
}

#ifndef _WIN32
TEST(Reading, AGigabyteOfNothingBehindAHeaderIsReadInTimeToItsSize)
{
    // A sparse file: a header, then zeros to 1 GiB. After the header they form no chunk and are
    // left out; in a track they are carried over as they stand.
    SetRules({"delcp", "delkp", "p", "delmulti", "innoteoff", "delnoteoff", "deltext", "useuex"});
    ScratchDir scratch;
    const std::string source = scratch / "sparse.mid";
    constexpr int64_t Size = int64_t{1} << 30;
    struct Shape {
        const char* name;
        Bytes start;
        int filterReads;  // no chunk says where a track begins: the rules that look back read ahead
    } shapes[] = {
        {"zeros after the header", HeaderChunk(1), 2},
        {"zeros in a track", Concat({HeaderChunk(1), {'M', 'T', 'r', 'k', 0x3F, 0xFF, 0xFF, 0xEA}}),
         1},
    };
    for (const Shape& shape : shapes) {
        WriteFile(source, shape.start);
        const int descriptor = open(source.c_str(), O_WRONLY);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(ftruncate(descriptor, Size), 0);
        ASSERT_EQ(close(descriptor), 0);
        for (int pass = 0; pass < 2; ++pass) {
            CountedFiles files(0);
            const int64_t reads = pass == 0 ? shape.filterReads : 1;
            ASSERT_EQ((pass == 0 ? RunFilterPass : RunCompactPass)(TestEngine(), source.c_str(),
                                                                   "/dev/null"),
                      ResultSuccess)
                << shape.name;
            EXPECT_GE(Calls.bytesRead, reads * Size - 14) << shape.name;
            // The survey of a track it passes over has read no more than its first buffer.
            EXPECT_LE(Calls.bytesRead, reads * Size + 64 * 1024) << shape.name;
        }
    }
}
#endif

}  // namespace
