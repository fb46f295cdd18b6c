// Real conversions in which one file call fails: the first, then the second, and so on to the
// last call a conversion makes. The platform layer's calls and the passes' calls are counted
// in one sequence. Whichever call fails, the user's files are as they were (or the conversion
// was finished after all), nothing half-written is left where a result would stand, the work
// directory is empty again, and the user is told which file failed.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <iostream>
#include <set>

#include "engine.h"
#include "job_state.h"
#include "job_test_support.h"
#include "platform.h"
#include "setting_keys.h"
#include "settings.h"
#include "system_call_table.h"
#include "verify.h"

namespace {

// ---- Failing the Nth call

struct FaultPlan {
    bool armed = false;
    long calls = 0;   // calls made since the plan was armed
    long failAt = 0;  // the call that fails, counted from 1
    std::string failed;
};

FaultPlan Faults;

bool Trip(const char* name)
{
    if (!Faults.armed) return false;
    if (++Faults.calls != Faults.failAt) return false;
    Faults.failed = name;
    return true;
}

void SetInjectedError()
{
    errno = EIO;
#ifdef _WIN32
    SetLastError(ERROR_WRITE_FAULT);
#endif
}

// A call that gives a resource back (a close) still gives it back when it reports a failure,
// as the systems' own do.
bool ReleasesItsArgument(const std::string& name)
{
    return name == "close" || name == "closedir" || name == "CloseHandle" || name == "FindClose" ||
           name == "_close";
}

template <typename T>
struct ReturnOf;
template <typename R, typename... A>
struct ReturnOf<R (*)(A...)> {
    using Type = R;
};

template <int Index>
struct Entry;
#define VELKOR_ENTRY(name, CallType, system, failure)                                              \
    template <>                                                                                    \
    struct Entry<SystemCall_##name> {                                                              \
        using Type = CallType;                                                                     \
        static typename ReturnOf<CallType>::Type Failure() { return failure; }                     \
    };
VELKOR_SYSTEM_CALLS(VELKOR_ENTRY)
#undef VELKOR_ENTRY

OsSystemCall SavedCalls[SystemCallCount];

template <int Index, typename Type = typename Entry<Index>::Type>
struct Faulty;
template <int Index, typename R, typename... A>
struct Faulty<Index, R (*)(A...)> {
    static R Call(A... args)
    {
        const auto system = reinterpret_cast<R (*)(A...)>(SavedCalls[Index]);
        if (!Trip(SystemCalls[Index].name)) return system(args...);
        if (ReleasesItsArgument(SystemCalls[Index].name)) system(args...);
        SetInjectedError();
        return Entry<Index>::Failure();
    }
};

// The passes' calls. A failed read or write leaves its stream in error, as the C library does.
std::set<FILE*> StreamsInError;

size_t FaultyRead(void* buffer, size_t size, size_t count, FILE* file)
{
    if (!Trip("read")) return DefaultEngineFiles.read(buffer, size, count, file);
    StreamsInError.insert(file);
    SetInjectedError();
    return 0;
}
size_t FaultyWrite(const void* buffer, size_t size, size_t count, FILE* file)
{
    if (!Trip("write")) return DefaultEngineFiles.write(buffer, size, count, file);
    StreamsInError.insert(file);
    SetInjectedError();
    return 0;
}
int FaultySeek(FILE* file, int64_t offset, int whence)
{
    if (!Trip("seek")) return DefaultEngineFiles.seek(file, offset, whence);
    SetInjectedError();
    return -1;
}
int64_t FaultyTell(FILE* file)
{
    if (!Trip("tell")) return DefaultEngineFiles.tell(file);
    SetInjectedError();
    return -1;
}
int FaultyFlush(FILE* file)
{
    if (!Trip("flush")) return DefaultEngineFiles.flush(file);
    SetInjectedError();
    return EOF;
}
int FaultySync(FILE* file)
{
    if (!Trip("sync")) return DefaultEngineFiles.sync(file);
    SetInjectedError();
    return -1;
}
int FaultyClose(FILE* file)
{
    bool fail = Trip("close");
    StreamsInError.erase(file);
    int result = DefaultEngineFiles.close(file);
    return fail ? EOF : result;
}
int FaultyError(FILE* file)
{
    if (Trip("error")) return 1;
    return StreamsInError.count(file) != 0 ? 1 : DefaultEngineFiles.error(file);
}

// Puts the failing stand-ins in place of every call of the three tables: the platform's, the
// passes' and the check's. The job itself installs the platform's opener for the passes and
// the check, whose calls are the platform's.
void InstallFaultyCalls()
{
#define VELKOR_INSTALL(name, CallType, system, failure)                                            \
    SavedCalls[SystemCall_##name] = OsGetSystemCall(#name);                                        \
    ASSERT_TRUE(                                                                                   \
        OsSetSystemCall(#name, reinterpret_cast<OsSystemCall>(&Faulty<SystemCall_##name>::Call)));
    VELKOR_SYSTEM_CALLS(VELKOR_INSTALL)
#undef VELKOR_INSTALL
    static const EngineFileCalls faulty = {OsOpenStream, FaultyRead,  FaultyWrite,
                                           FaultySeek,   FaultyTell,  FaultyFlush,
                                           FaultySync,   FaultyClose, FaultyError};
    Policy.engineFiles = &faulty;
}

void RemoveFaultyCalls()
{
    OsSetSystemCall(nullptr, nullptr);
    Policy.engineFiles = nullptr;
}

#ifndef _WIN32
size_t OpenDescriptors()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}
#endif

// ---- The conversions

// One way of converting, with the files it starts from and what a success leaves.
struct Scenario {
    const char* name;
    std::function<void()> prepare;  // writes the files in their starting state
    bool saveAs;
    bool fixedOutput;
    bool verify;  // the result is checked before it is placed
    const char* foundName;
    std::vector<std::pair<fs::path, std::string>> before;  // files and their starting bytes
    std::vector<std::pair<fs::path, std::string>> after;   // what a conversion leaves in them
    int workMemory = 96;  // MiB of the work file kept in memory; 0: it is written out
};

class FileCallFailures : public SampleJobTest {
protected:
    fs::path temporary;

    void SetUp() override
    {
        SampleJobTest::SetUp();
        temporary = root / "tmp";
        fs::create_directories(temporary);
        TemporaryDirectoryAt pointed(temporary);
        ASSERT_TRUE(ClaimWorkDirectory());
        work = WorkDirectory;
    }
    void TearDown() override
    {
        RemoveFaultyCalls();
        ReleaseWorkDirectory();
        JobTest::TearDown();
    }

    // A file's bytes as a line of a failure report.
    std::string Named(const std::string& bytes) const
    {
        if (bytes == original) return "the original";
        if (bytes == converted) return "the converted result";
        return bytes.size() <= 40 ? bytes : std::to_string(bytes.size()) + " other bytes";
    }

    static std::vector<std::string> PartialFiles(const fs::path& dir)
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir)) {
            std::string name = entry.path().filename().string();
            if (name.rfind(".velkor-part-", 0) == 0) found.push_back(name);
        }
        return found;
    }

    // Runs the conversion once for every call it makes, failing that call. Returns how many
    // conversions ran.
    long FailEveryCall(const Scenario& s)
    {
        SetFlag(&Settings, &SettingsRecord::n, s.fixedOutput);
        Settings.workmemory = s.workMemory;
        Policy.verify = s.verify;
        snprintf(Settings.newmiddir, sizeof Settings.newmiddir, "%s",
                 (root / "fixed.mid").string().c_str());
        long conversions = 0;
        for (long failAt = 1;; ++failAt) {
            s.prepare();
            Script = ScriptedFrontEnd{};
            Script.answers = {true, true};
#ifndef _WIN32
            size_t descriptors = OpenDescriptors();
#endif
            Faults = FaultPlan{true, 0, failAt, ""};
            InstallFaultyCalls();
            JobOutcome outcome =
                (s.saveAs ? ConvertTo(s.foundName, root / "saved.mid") : Convert(s.foundName))
                    .outcome;
            RemoveFaultyCalls();
            Faults.armed = false;
            ++conversions;
            bool failedOne = Faults.calls >= failAt;
            std::string where = std::string(s.name) + ", call " + std::to_string(failAt) + " (" +
                                Faults.failed + ")";

            if (outcome == JobConverted) {
                for (const auto& [path, bytes] : s.after)
                    EXPECT_EQ(Named(ReadText(path)), Named(bytes)) << where << ": " << path;
            } else {
                EXPECT_EQ(outcome, JobFailed) << where;
                for (const auto& [path, bytes] : s.before) {
                    if (bytes.empty())
                        EXPECT_FALSE(fs::exists(path)) << where << ": " << path;
                    else
                        EXPECT_EQ(Named(ReadText(path)), Named(bytes)) << where << ": " << path;
                }
                const std::string& message = Script.reports.at(0).message;
                EXPECT_TRUE(message.find(root.string()) != std::string::npos ||
                            message.find(s.foundName) != std::string::npos)
                    << where << ": " << message;
            }
            EXPECT_TRUE(PartialFiles(music).empty()) << where;
            EXPECT_TRUE(PartialFiles(root).empty()) << where;
            EXPECT_TRUE(WorkDirectoryContents().empty()) << where;
#ifndef _WIN32
            EXPECT_EQ(OpenDescriptors(), descriptors) << where << ": a file was left open";
#endif
            if (!failedOne) {
                EXPECT_EQ(outcome, JobConverted) << s.name << " without a failure";
                std::cout << s.name << ": " << failAt - 1 << " calls failed in turn, "
                          << conversions << " conversions\n";
                return conversions;
            }
            if (::testing::Test::HasFailure()) return conversions;
        }
    }
};

TEST_F(FileCallFailures, LeaveEveryFileWholeWhicheverCallFails)
{
    const fs::path source = music / "a.mid", backup = music / "a.mi_";
    const fs::path saved = root / "saved.mid", fixed = root / "fixed.mid";
    const auto reset = [&](std::vector<std::pair<fs::path, std::string>> files) {
        for (const fs::path& p : {source, backup, saved, fixed, music / "x.lzh", music / "x.mid"})
            fs::remove(p);
        for (const auto& [path, bytes] : files)
            if (!bytes.empty()) WriteText(path, bytes);
    };
    // clang-format off
    // name, save as, fixed output, checked, found name, files before, files after success
    std::vector<Scenario> scenarios = {
        {"in place", nullptr, false, false, false, "a.mid",
         {{source, original}, {backup, ""}}, {{source, converted}, {backup, original}}},
        {"in place, checked", nullptr, false, false, true, "a.mid",
         {{source, original}, {backup, ""}}, {{source, converted}, {backup, original}}},
        {"in place, the work file on disk", nullptr, false, false, false, "a.mid",
         {{source, original}, {backup, ""}}, {{source, converted}, {backup, original}}, 0},
        {"in place over an earlier backup", nullptr, false, false, false, "a.mid",
         {{source, original}, {backup, "earlier backup"}},
         {{source, converted}, {backup, original}}},
        {"save as", nullptr, true, false, false, "a.mid",
         {{source, original}, {saved, ""}}, {{source, original}, {saved, converted}}},
        {"fixed output over an earlier result", nullptr, false, true, false, "a.mid",
         {{source, original}, {fixed, "earlier result"}},
         {{source, original}, {fixed, converted}}},
    };
    // clang-format on
    long total = 0;
    for (Scenario& s : scenarios) {
        s.prepare = [&reset, files = s.before] { reset(files); };
        total += FailEveryCall(s);
        if (HasFailure()) return;
    }
#ifndef _WIN32
    // From an archive: the library's own writes are its own, the job's calls around it are not.
    MakeArchive("x.lzh", {{"y.mid", original}});
    const std::string archive = ReadText(music / "x.lzh");
    Scenario fromArchive = {"from an archive",
                            [&] {
                                reset({});
                                WriteText(music / "x.lzh", archive);
                                WriteText(music / "x.mid", "earlier result");
                            },
                            false,
                            false,
                            false,
                            "x.lzh",
                            {{music / "x.lzh", archive}, {music / "x.mid", "earlier result"}},
                            {{music / "x.lzh", archive}, {music / "x.mid", converted}}};
    total += FailEveryCall(fromArchive);
#endif
    std::cout << "conversions in all: " << total << "\n";
}

}  // namespace
