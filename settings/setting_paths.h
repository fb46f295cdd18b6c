// The texts of the settings that name files: paths, and the player, a command of several
// words. A conversion changes the current directory, so what they name relative to the
// directory the user was in is anchored there when they are stored.
#pragma once

#include <string>
#include <vector>

// The path made absolute against the current directory (unchanged when it is absolute
// already). False when the current directory cannot be read or the result does not fit the
// program's path buffers.
bool AbsoluteSettingPath(const char* path, std::string* out);

// The player setting (playerfile) as the words of a command: a program, looked up on the PATH
// when it is a bare name, and its arguments; the file to play is added as the last argument.
// The text is split at blanks; quotation marks ("..." or '...') keep blanks inside a word and
// are themselves dropped. A text with a directory part that names an existing file as a whole
// is one word, so a player stored as a bare path with blanks in it (as the Windows program's
// file dialog stores one) still starts. No shell ever sees the words. False for a quotation
// mark that is not closed; an empty text gives no words.
bool SplitPlayerCommand(const char* text, std::vector<std::string>* words);

// The command with a relative program path (one with a directory part) made absolute; a bare
// program name is left for the PATH. False, with *out unchanged, for a text SplitPlayerCommand
// refuses or a path AbsoluteSettingPath cannot anchor.
bool AnchorPlayerCommand(const char* text, std::string* out);
