// The program's own texts, by their number in the Windows string table, in English: the
// message ids of the catalog (po/ja.po holds their Japanese, exactly as the string table of
// the Windows programs has it). The Windows programs load their texts from their resources;
// the POSIX command line shows these through the catalog, in the user's language.
#pragma once

// Numbers of the texts the job shows.
enum TextId : int {
    TextFilterMidiAndArchives = 2,
    TextFilterPrograms = 4,
    TextFilterMidi = 5,
    TextTitle = 6,
    TextOverwriteQuestion = 7,
    TextStatistics = 8,
    TextPlayerMissing = 9,
    TextCaption = 11,
    TextSourceMissing = 12,
    TextConversionFailed = 13,
    TextPageEngine = 14,
    TextOptionsCaption = 15,
    TextPageFile = 16,
    TextBadFileName = 17,
    TextConfigUnreadable = 18,
    TextSourceUnreadable = 19,
    TextNotSmf = 20,
    TextFileError = 21,
    TextUnlhaMissing = 22,
    TextMakerPage = 23,
    TextProductPage = 24,
    TextUpdatePage = 25,
    TextNoFixedOutput = 26,
    TextFileBusy = 27,         // another conversion holds the file
    TextFileChanged = 28,      // the file changed while it was converted
    TextResultDiffers = 29,    // the check found the result not the same music as its source
    TextMembersNotMidi = 30,   // an archive's members named as MIDI are not
    TextMembersTooLarge = 31,  // an archive's members are larger than unpacklimit
    TextMembersDamaged = 32,   // an archive's members could not be unpacked whole
    TextFileErrorWhy = 33,     // text 21 with the system's reason
    TextUnreadableWhy = 34,    // text 19 with the system's reason
    TextNotSmaller = 40,       // in place, the result was not smaller: nothing was placed
    TextPageCheck = 41,
    // The folder command's picker, progress and summary.
    TextChooseFolder = 42,
    TextFolderCount = 43,
    TextFolderEmpty = 44,
    TextSummaryFolder = 45,
    TextSummaryConverted = 46,
    TextSummaryUnchanged = 47,
    TextSummaryFailed = 48,
    TextSummaryLeft = 49,
    TextSummarySizes = 50,
    TextSummaryRules = 51,
    TextSummaryRule = 52,
    TextSummaryFailures = 53,
    TextSourceUncheckable = 36,  // the check cannot read the source itself as MIDI
    TextUnreadableFrom = 37,     // where: a track and a tick
    TextUnreadableFile = 38,     // where: the file as a whole

    // Texts of the POSIX program alone, numbered past the string table.
    TextUnlhaLibraryMissing = 101,  // the POSIX LZH library, by its own name
};

// The text that says the LZH library is missing, in the words of each platform.
#ifdef _WIN32
constexpr int TextArchiverMissing = TextUnlhaMissing;
#else
constexpr int TextArchiverMissing = TextUnlhaLibraryMissing;
#endif

// The text of that number, or an empty text.
const char* MessageText(int id);
