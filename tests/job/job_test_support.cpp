/*
 * Gives the job tests their directories, settings and hooks, and works out the expected bytes of a
 * conversion by running the two engine passes directly instead of through a job. SetUp makes a
 * fresh tree and resets the shared Settings, Policy and work directory, so tests change these only
 * after it. Convert and ConvertTo then run one job on a file of the music directory, and TearDown
 * deletes the tree.
 */
#include "job_test_support.h"

#include <cstdio>
#ifdef _WIN32
#include <windows.h>
#endif
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

#include "engine.h"
#include "engine_state.h"
#include "job.h"
#include "message_texts.h"
#include "platform.h"
#include "setting_keys.h"
#include "settings.h"

namespace {

#ifdef _WIN32
constexpr const char* TemporaryDirectoryNames[] = {"TMP", "TEMP"};
void SetEnvironment(const char* name, const std::string& value)
{
    // Windows keeps a process environment and the C runtime's own copy; both are set so that
    // getenv and system calls agree. An empty value removes the variable from each.
    SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str());
    _putenv_s(name, value.c_str());
}
#else
constexpr const char* TemporaryDirectoryNames[] = {"TMPDIR"};
void SetEnvironment(const char* name, const std::string& value)
{
    if (value.empty())
        unsetenv(name);
    else
        setenv(name, value.c_str(), 1);
}
#endif

}  // namespace

TemporaryDirectoryAt::TemporaryDirectoryAt(const fs::path& dir)
{
    for (const char* name : TemporaryDirectoryNames) {
        const char* old = getenv(name);
        // The text is copied because later changes to the environment may invalidate getenv's
        // pointer. An unset variable is saved as "", which SetEnvironment turns back into unset.
        saved.emplace_back(old != nullptr ? old : "");
        SetEnvironment(name, dir.string());
    }
}

TemporaryDirectoryAt::~TemporaryDirectoryAt()
{
    for (size_t i = 0; i < saved.size(); ++i) SetEnvironment(TemporaryDirectoryNames[i], saved[i]);
}

std::string FailureText(int textId, const std::string& path, const std::string& reason)
{
    char text[1024];
    // Text that uses only the path ignores the surplus reason argument. Anything beyond 1023
    // characters is cut off.
    snprintf(text, sizeof text, MessageText(textId), path.c_str(), reason.c_str());
    return std::string(text) + MessageText(TextConversionFailed);
}

std::vector<std::string> Names(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order, so sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::string SampleMidi()
{
    return ReadText(VELKOR_SAMPLE_MIDI);
}

std::string ConvertedForComparison(const std::string& source)
{
    fs::path dir =
        fs::temp_directory_path() / ("velkor-job-oracle-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    WriteText(dir / "in.mid", source);
    const std::unique_ptr<EngineState> engine(new EngineState);
    FillTrackOptionTable(engine->Options,
                         {Settings.delcp, Settings.delkp, Settings.p, Settings.delmulti,
                          Settings.innoteoff, Settings.delnoteoff});
    engine->Options.mac = Settings.mac;
    engine->Options.deltext = Settings.deltext;
    engine->Options.useuex = Settings.useuex;
    engine->Options.rscc = Settings.rscc;
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; after a
    // failure the directory is still removed.
    EXPECT_EQ(RunFilterPass(*engine, (dir / "in.mid").string().c_str(),
                            (dir / "between").string().c_str()),
              ResultSuccess);
    EXPECT_EQ(RunCompactPass(*engine, (dir / "between").string().c_str(),
                             (dir / "out.mid").string().c_str()),
              ResultSuccess);
    std::string converted = ReadText(dir / "out.mid");
    fs::remove_all(dir);
    return converted;
}

void JobTest::SetUp()
{
    root =
        fs::temp_directory_path() / ("velkor-job-test-" + std::to_string(std::random_device{}()));
    music = root / "music";
    work = root / "work";
    fs::create_directories(music);
    fs::create_directories(work);
    // The path is stored with its trailing separator.
    snprintf(WorkDirectory, sizeof WorkDirectory, "%s%c", work.string().c_str(), OsPathSeparator);
    WorkDirectoryClaimed = false;
    SetDefaultSettings(&Settings);
    Policy = JobPolicy{};
    InstallScriptedFrontEnd();
}

JobResult JobTest::Convert(const std::string& name) const
{
    return RunConversionJob(Hooks, Policy, RequestBySettings((music / name).string()));
}

JobResult JobTest::ConvertTo(const std::string& name, const fs::path& destination) const
{
    JobRequest request;
    request.source = (music / name).string();
    request.placement = PlaceAtFile;
    request.destination = destination.string();
    return RunConversionJob(Hooks, Policy, request);
}

void JobTest::TearDown()
{
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

std::vector<std::string> JobTest::WorkDirectoryContents() const
{
    std::vector<std::string> names;
    // Subdirectories are listed as well as files, so an empty result means nothing at all was
    // left.
    for (const auto& entry : fs::recursive_directory_iterator(work))
        names.push_back(entry.path().filename().string());
    return names;
}

#ifndef _WIN32
void JobTest::MakeArchive(const std::string& archive,
                          const std::vector<std::pair<std::string, std::string>>& members)
{
    fs::path staging = root / "staging";
    fs::remove_all(staging);
    fs::create_directories(staging);
    // Changing into the staging directory first keeps member names relative, such as 'sub/a.mid'.
    // Names are put in single quotes, so they must not contain one.
    std::string command =
        "cd '" + staging.string() + "' && jlha a '" + (music / archive).string() + "'";
    for (const auto& [name, bytes] : members) {
        fs::create_directories((staging / name).parent_path());
        WriteText(staging / name, bytes);
        command += " '" + name + "'";
    }
    command += " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0)
        << "jlha (Debian's jlha-utils) is needed to make test archives";
    ASSERT_TRUE(fs::exists(music / archive));
}
#endif

void SampleJobTest::SetUp()
{
    // The base class resets Settings, so it has to run before the flags are set; the expected
    // bytes come last because they depend on those flags.
    JobTest::SetUp();
    SetFlag(&Settings, &SettingsRecord::delmulti, true);
    SetFlag(&Settings, &SettingsRecord::delnoteoff, true);
    converted = ConvertedForComparison(original);
}
