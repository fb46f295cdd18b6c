// A music directory, a work directory and the scripted front end for each job test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "scripted_front_end.h"

namespace fs = std::filesystem;

inline std::string ReadText(const fs::path& path)
{
    return ReadBytes(path.string());
}
inline void WriteText(const fs::path& path, const std::string& bytes)
{
    WriteBytes(path.string(), bytes);
}

// The bundled sample MIDI file.
std::string SampleMidi();

// What both passes make of a file with the current settings, for comparison.
std::string ConvertedForComparison(const std::string& source);

// Points the system's temporary directory at dir while it lives.
class TemporaryDirectoryAt {
public:
    explicit TemporaryDirectoryAt(const fs::path& dir);
    ~TemporaryDirectoryAt();
    TemporaryDirectoryAt(const TemporaryDirectoryAt&) = delete;
    TemporaryDirectoryAt& operator=(const TemporaryDirectoryAt&) = delete;

private:
    std::vector<std::string> saved;
};

// A failure message as the job shows it: text textId with path in it, then text 13.
std::string FailureText(int textId, const std::string& path, const std::string& reason = "");

// The names in a directory, sorted.
std::vector<std::string> Names(const fs::path& dir);

class JobTest : public ::testing::Test {
protected:
    fs::path root, music, work;

    void SetUp() override;
    void TearDown() override;

    // Files left in the work directory (scratch files, extracted members).
    std::vector<std::string> WorkDirectoryContents() const;
    // A job on a file of the music directory, placed as the program's convert command places
    // it: in place, or at the fixed output file the settings name.
    JobResult Convert(const std::string& name) const;
    // A job on a file of the music directory whose result goes to destination.
    JobResult ConvertTo(const std::string& name, const fs::path& destination) const;
#ifndef _WIN32
    // Makes an LZH archive in the music directory from files given relative to a staging
    // directory; members keep the relative paths. Needs jlha.
    void MakeArchive(const std::string& archive,
                     const std::vector<std::pair<std::string, std::string>>& members);
#endif
};

// A job test on the bundled sample, with two rules on, and what the passes make of it.
class SampleJobTest : public JobTest {
protected:
    std::string original = SampleMidi();
    std::string converted;

    void SetUp() override;
};
