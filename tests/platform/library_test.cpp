// Loading libraries at run time and the guarded call into the LZH library.
#include "platform.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#ifndef VELKOR_UNLHA_PATH
#define VELKOR_UNLHA_PATH ""
#endif

namespace fs = std::filesystem;

TEST(PlatformLibrary, AMissingLibraryIsReportedAndNothingIsCalled)
{
    // Both start at values a call would not leave behind by chance, so the checks below prove that
    // a failed load writes neither the result nor the output.
    char output[256] = "untouched";
    int result = 777;
    EXPECT_EQ(OsLoadLibrary("velkor-no-such-library-anywhere.so"), nullptr);
    EXPECT_FALSE(OsCallUnlha("velkor-no-such-library-anywhere.so", nullptr,
                             "e \"a.lzh\" \"dir/\" *.MID", output, sizeof output, &result));
    EXPECT_EQ(result, 777);
    EXPECT_STREQ(output, "untouched");
}

TEST(PlatformLibrary, ALibraryWithoutTheEntryPointIsNeverCalled)
{
    OsLibrary library = OsLoadLibrary(VELKOR_NO_ENTRY_LIBRARY_PATH);
    ASSERT_NE(library, nullptr);
    // Finding the other export first shows that the library did load and that lookups in it work,
    // so the null for Unlha means a missing name.
    EXPECT_NE(OsFindEntryPoint(library, "NotUnlha"), nullptr);
    EXPECT_EQ(OsFindEntryPoint(library, "Unlha"), nullptr);
    OsFreeLibrary(library);

    char output[256] = "untouched";
    int result = 777;
    EXPECT_FALSE(OsCallUnlha(VELKOR_NO_ENTRY_LIBRARY_PATH, nullptr, "e \"a.lzh\" \"dir/\" *.MID",
                             output, sizeof output, &result));
    // NotUnlha returns 12345, so a result still at 777 also rules out that some other export was
    // called instead.
    EXPECT_EQ(result, 777);
    EXPECT_STREQ(output, "untouched");
}

TEST(PlatformLibrary, ALibraryBesideTheProgramIsFoundByItsName)
{
    OsLibrary library = OsLoadLibrary(VELKOR_NO_ENTRY_LIBRARY_NAME);
    ASSERT_NE(library, nullptr);
    EXPECT_NE(OsFindEntryPoint(library, "NotUnlha"), nullptr);
    OsFreeLibrary(library);
}

// The current directory may be any folder of the user's music: a library of the same name
// there must never be loaded in place of the real one.
TEST(PlatformLibrary, TheCurrentDirectoryIsNeverSearched)
{
    ScratchDir dir;
    // The prefix gives the copy a name that does not exist beside the program; under the plain
    // name the load could succeed from there and prove nothing about the current directory.
    const fs::path copy = dir.path / ("cwd-" + fs::path(VELKOR_NO_ENTRY_LIBRARY_NAME).string());
    fs::copy_file(VELKOR_NO_ENTRY_LIBRARY_PATH, copy);
    const fs::path saved = fs::current_path();
    fs::current_path(dir.path);
    OsLibrary library = OsLoadLibrary(copy.filename().string().c_str());
    // The current directory belongs to the whole process, so it is put back before any check and
    // before later tests use relative paths.
    fs::current_path(saved);
    EXPECT_EQ(library, nullptr);
    OsFreeLibrary(library);
    // Loading the same copy by its full path shows that the file itself is sound, so the null
    // above came from the search.
    OsLibrary byPath = OsLoadLibrary(copy.string().c_str());
    EXPECT_NE(byPath, nullptr);
    OsFreeLibrary(byPath);
}

#ifndef _WIN32
TEST(PlatformLibrary, TheLzhLibraryIsFoundByItsName)
{
    ASSERT_STRNE(VELKOR_UNLHA_PATH, "")
        << "libvelkor-unlha.so was not built: install liblhasa-dev (pkg-config liblhasa)";
    OsLibrary library = OsLoadLibrary(OsUnlhaLibraryName);
    ASSERT_NE(library, nullptr) << OsUnlhaLibraryName
                                << " not found beside the program or on "
                                   "the library path";
    EXPECT_NE(OsFindEntryPoint(library, "Unlha"), nullptr);
    OsFreeLibrary(library);
}

TEST(PlatformLibrary, TheLzhLibraryOnlyExportsItsEntryPoint)
{
    ASSERT_STRNE(VELKOR_UNLHA_PATH, "");
    OsLibrary library = OsLoadLibrary(VELKOR_UNLHA_PATH);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(OsFindEntryPoint(library, "MatchWildcard"), nullptr);
    // The mangled C++ form of MatchWildcard(const char*, const char*, bool); the line above covers
    // the unmangled name.
    EXPECT_EQ(OsFindEntryPoint(library, "_Z13MatchWildcardPKcS0_b"), nullptr);
    OsFreeLibrary(library);
}
#endif
