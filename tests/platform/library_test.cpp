// Loading libraries at run time and the guarded call into the LZH library.
#include "platform.h"

#include <gtest/gtest.h>

#include <cstring>

#ifndef VELKOR_UNLHA_PATH
#define VELKOR_UNLHA_PATH ""
#endif
#ifndef VELKOR_NO_ENTRY_LIBRARY_PATH
#define VELKOR_NO_ENTRY_LIBRARY_PATH ""
#endif

TEST(PlatformLibrary, AMissingLibraryIsReportedAndNothingIsCalled)
{
    char output[256] = "untouched";
    int result = 777;
    EXPECT_EQ(OsLoadLibrary("velkor-no-such-library-anywhere.so"), nullptr);
    EXPECT_FALSE(OsCallUnlha("velkor-no-such-library-anywhere.so", nullptr,
                             "e \"a.lzh\" \"dir/\" *.MID", output, sizeof output, &result));
    EXPECT_EQ(result, 777);
    EXPECT_STREQ(output, "untouched");
}

#ifndef _WIN32
TEST(PlatformLibrary, ALibraryWithoutTheEntryPointIsNeverCalled)
{
    ASSERT_STRNE(VELKOR_NO_ENTRY_LIBRARY_PATH, "");
    OsLibrary library = OsLoadLibrary(VELKOR_NO_ENTRY_LIBRARY_PATH);
    ASSERT_NE(library, nullptr);
    EXPECT_NE(OsFindEntryPoint(library, "NotUnlha"), nullptr);
    EXPECT_EQ(OsFindEntryPoint(library, "Unlha"), nullptr);
    OsFreeLibrary(library);

    char output[256] = "untouched";
    int result = 777;
    EXPECT_FALSE(OsCallUnlha(VELKOR_NO_ENTRY_LIBRARY_PATH, nullptr, "e \"a.lzh\" \"dir/\" *.MID",
                             output, sizeof output, &result));
    EXPECT_EQ(result, 777);
    EXPECT_STREQ(output, "untouched");
}

TEST(PlatformLibrary, TheLzhLibraryIsFoundByItsName)
{
    ASSERT_STRNE(VELKOR_UNLHA_PATH, "")
        << "libvelkor-unlha.so was not built: install liblhasa-dev (pkg-config liblhasa)";
    OsLibrary library = OsLoadLibrary(OsUnlhaLibraryName);
    ASSERT_NE(library, nullptr) << OsUnlhaLibraryName << " not found beside the program or on "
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
    EXPECT_EQ(OsFindEntryPoint(library, "_Z13MatchWildcardPKcS0_b"), nullptr);
    OsFreeLibrary(library);
}
#endif
