// The command line's texts in the user's language.
//
// On POSIX the messages follow the locale through GNU gettext: English message ids in the
// code, their translations in the catalog velkor.mo. The Windows programs carry the same
// catalog, compiled, in their resources, and show its Japanese in the system code page when
// the user's language is Japanese.
#pragma once

#include <cstdio>
#include <string>

#ifdef _WIN32
// The Japanese of an English message in the program's code page, or the English itself; the
// text lives as long as the program.
const char* TranslatedText(const char* english);
const char* TranslatedPlural(const char* one, const char* many, unsigned long n);
#define _(text) TranslatedText(text)
#define ngettext(one, many, n) TranslatedPlural((one), (many), (n))
#else
#include <libintl.h>
#define _(text) gettext(text)
#endif
// Marks a text for the catalog where it is translated later, as in a table.
#define N_(text) (text)

// _() as a function: the check's words (TranslateText) in the user's language.
const char* Translated(const char* english);

// The directory that holds the message catalogs (LOCALE/LC_MESSAGES/velkor.mo):
// share/locale beside the program's own directory, which is PREFIX/share/locale once
// installed (the program in PREFIX/bin) and the build tree's share/locale (the program in
// build/cli). Empty when the program's directory cannot be found.
const char* MessageCatalogDirectory();

// Follows the locale of the environment (LC_ALL, LC_MESSAGES, LANG) for the messages and
// the character set they are shown in.
void SetUpTranslation();

// The program's numbered text textId in the user's language: on Windows from the program's
// resources, elsewhere the job's English text through the catalog.
const char* ProgramText(int textId);

// A format of the program's texts (from _()) with its %s filled in by a, b, c and d in turn, of
// any length: a translation may put fewer of them to use, never more.
std::string Printed(const char* format, const std::string& a, const std::string& b = "",
                    const std::string& c = "", const std::string& d = "");

// Writes a text of the program (a message, a path) to stream as the user's console shows it
// (OsWriteText), in the order of fputs's arguments.
void Write(const std::string& text, FILE* stream);

// Printed's text, written to standard output or to stream.
void Print(const char* format, const std::string& a = "", const std::string& b = "",
           const std::string& c = "", const std::string& d = "");
void PrintTo(FILE* stream, const char* format, const std::string& a = "", const std::string& b = "",
             const std::string& c = "", const std::string& d = "");
