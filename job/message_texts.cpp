/*
 * Looks up an English text by its number in one constant table. MessageText goes through the
 * entries until the number fits and hands back the stored pointer, so nothing is allocated and
 * nothing has to be set up first. N_ expands to its argument unchanged, so the lookup answers in
 * English and translating is left to the caller. Several texts are printf formats, whose blanks
 * are a contract with the code that fills them. A text marked with N_ is also the key of its
 * translation: rewording it here parts it from its catalog entry until that is changed too.
 */
#include "message_texts.h"

#include "velkor_version.h"

// Marks an English text for the message catalog; xgettext collects it from here.
#define N_(text) text

namespace {

// The number is stored beside the text because the numbers have gaps (9 is followed by 11) and
// cannot serve as positions in the table.
struct Text {
    // Must be given once in the table: of two entries with one number, the later would never be
    // found.
    int id;
    // Where it is a format, the order and types of its blanks must stay as the caller passes them.
    // TextStatistics takes four long values, the size after coming first: 2000 bytes reduced to
    // 1500 read as 1500/2000 bytes = 75%, 500 bytes smaller.
    const char* text;
};

// The failures (17, 19, 20, 21) end in a blank: the job adds "The conversion failed." to them.
constexpr Text Texts[] = {
    {TextFilterMidiAndArchives,
     N_("MIDI files (*.MID;*.LZH)|*.MID;*.LZH|SMF files (*.MID)|*.MID|Archives (*.LZH)|*.LZH|")},
    {TextFilterPrograms, N_("Programs (*.EXE)|*.EXE|")},
    {TextFilterMidi, N_("SMF files (*.MID)|*.MID|")},
    // The title and the update page carry the version and are the same in every language.
    {TextTitle, "Velkor v" VELKOR_VERSION " for Win32"},
    {TextOverwriteQuestion, N_("The file %s already exists. Overwrite it?")},
    {TextStatistics,
     N_("The conversion completed successfully.\n %ld/%ld bytes = %ld%%, %ld bytes smaller.")},
    {TextPlayerMissing, N_("No player was found. Check the settings.")},
    {TextCaption, N_("Velkor")},
    {TextSourceMissing, N_("No MIDI file was found")},
    {TextConversionFailed, N_("The conversion failed.")},
    {TextPageEngine, N_("Engine")},
    {TextOptionsCaption, N_("Options")},
    {TextPageFile, N_("File")},
    {TextBadFileName, N_("The file name %s is not valid. ")},
    {TextConfigUnreadable, N_("The configuration file %s cannot be read.")},
    {TextSourceUnreadable, N_("The MIDI file %s cannot be read. ")},
    {TextNotSmf, N_("The MIDI file %s is not valid. ")},
    {TextFileError, N_("File error on %s. ")},
    {TextUnlhaMissing, N_("unlha32.dll was not found")},
    {TextMakerPage, N_("https://velkor.example/")},
    {TextProductPage, N_("https://velkor.example/velkor/")},
    {TextUpdatePage, "https://velkor.example/sp.cgi?pid=velkor&ver=" VELKOR_VERSION_DIGITS},
    {TextNoFixedOutput, N_("No output file is set. Choose one in the options.")},
    {TextFileBusy, N_("The file %s is in use by another conversion. ")},
    {TextFileChanged, N_("The file %s was changed during the conversion. ")},
    {TextResultDiffers, N_("The result of %s is not the same music as the file itself: %s. ")},
    {TextPageCheck, N_("Check")},
    {TextChooseFolder, N_("Choose the folder to convert (the folders under it too)")},
    {TextFolderCount, N_("File %d of %d")},
    {TextFolderEmpty, N_("The folder %s holds no MIDI file and no archive.")},
    {TextSummaryFolder, N_("Folder:\t%s")},
    {TextSummaryConverted, N_("Files converted:\t%d")},
    {TextSummaryUnchanged, N_("Files left as they were:\t%d")},
    {TextSummaryFailed, N_("Files that failed:\t%d")},
    {TextSummaryLeft, N_("Files not converted because of the cancel:\t%d")},
    // The summary's columns start at tab stops.
    {TextSummarySizes, N_("Before:\t%lld bytes\r\nAfter:\t%lld bytes\r\nSmaller by:\t%lld bytes")},
    {TextSummaryRules, N_("Saved by each rule:")},
    {TextSummaryRule, N_("  %s:\t%lld bytes\t%lld events")},
    {TextSummaryFailures, N_("The files that failed and why:")},
    {TextNotSmaller,
     N_("Converting %s makes it no smaller: the file is left as it was.\n %ld/%ld bytes.")},
    {TextMembersNotMidi,
     N_("Members of the archive %s are named as MIDI files but are none; they were not "
        "unpacked. ")},
    {TextMembersTooLarge,
     N_("Members of the archive %s are larger than %s MiB (the setting unpacklimit); they were "
        "not unpacked. ")},
    {TextMembersDamaged, N_("Members of the archive %s could not be unpacked whole. ")},
    {TextFileErrorWhy, N_("File error on %s: %s. ")},
    {TextUnreadableWhy, N_("The MIDI file %s cannot be read: %s. ")},
    {TextSourceUncheckable, N_("The source %s cannot be checked: %s. ")},
    {TextUnreadableFrom, N_("its track %d cannot be read as MIDI from tick %lld on")},
    {TextUnreadableFile, N_("it cannot be read as a Standard MIDI File")},
    {TextUnlhaLibraryMissing,
     N_("LZH archives cannot be read: the library libvelkor-unlha.so was not found (it is "
        "installed with velkor and needs Debian's liblhasa0; building it needs liblhasa-dev)")},
};

}  // namespace

// The result points at a string literal, so it stays valid for the whole run and must be neither
// freed nor written to.
const char* MessageText(int id)
{
    for (const Text& text : Texts) {
        if (text.id == id) return text.text;
    }
    // Reached for a number without an entry, such as 3, 10 or 35; the result is never null, so it
    // can be used as a string unchecked.
    return "";
}
