// The program's own texts, by their number in the Windows string table, in UTF-8. The
// Windows shell loads the same texts from its resources; the command line and the tests use
// these.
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
    TextFileBusy = 27,
    TextFileChanged = 28,
};

// The text of that number, or an empty text.
const char* MessageText(int id);
