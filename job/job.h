// One conversion job: from a file the user named to a placed, compacted result.
//
// The job never talks to a window or a terminal. Everything the user sees or answers goes
// through the FrontEndHooks table, which each front end (the Windows shell, the command line,
// the tests) fills at start-up.
#pragma once

#include <cstdint>

// Command ids that start a job. Any command other than IDM_CONVERT_AS overwrites the source
// (or writes the fixed output file when the settings ask for one).
constexpr uint16_t IDM_CONVERT = 153;
constexpr uint16_t IDM_CONVERT_AS = 154;

// Kinds of message box, matching the icons the Windows shell shows.
enum MessageKind : int {
    MessageError,        // an error the user must read
    MessageInformation,  // statistics and failed passes
};

struct FrontEndHooks {
    // Shows one message to the user. textId is the number of the program's string the text
    // was built from; text is that string with its blanks filled in.
    void (*ShowMessage)(int textId, const char* text, MessageKind kind);
    // Asks question 7 ("file is in the way, overwrite?") about path; true means Yes.
    bool (*AskOverwrite)(const char* text, const char* path);
    // Asks for the name to save the result of initialPath under (save-as mode). Writes the
    // chosen path into chosen (a buffer of chosenSize bytes); false means the user cancelled.
    bool (*AskSaveName)(const char* initialPath, char* chosen, int chosenSize);
    // Moves the progress display to position 0..100.
    void (*ShowProgress)(int16_t position);
    // Tells the user that work is going on (the wait cursor).
    void (*ShowBusy)();
    // The text of the program's string textId, in the encoding the front end shows. Returns
    // an empty text for an unknown id.
    const char* (*LoadText)(int textId);
};

extern FrontEndHooks Hooks;

// Converts the file foundName in the current directory, as one match of the caller's search.
// command is the command message's parameter; only its low 16 bits are compared.
void RunConversionJob(uintptr_t command, const char* foundName);
