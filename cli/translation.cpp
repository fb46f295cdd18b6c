/*
 * Finds the message catalog from the program's own directory, points gettext at it and supplies
 * translated texts; until SetUpTranslation has run, gettext gives back the English ids.
 */
#include "translation.h"

#include <clocale>
#include <cstdio>
#include <string>

#include "message_texts.h"
#include "platform.h"

const char* MessageCatalogDirectory()
{
    // Kept between calls, so the returned pointer stays valid; while it is empty, each call looks
    // again.
    static std::string directory;
    if (directory.empty()) {
        char program[PathBufferSize];
        if (OsGetProgramDirectory(program, sizeof program))
            directory = std::string(program) + ".." + OsPathSeparator + "share" + OsPathSeparator +
                        "locale";
    }
    return directory.c_str();
}

void SetUpTranslation()
{
#ifndef _WIN32
    setlocale(LC_ALL, "");
    // No bind_textdomain_codeset: gettext converts the catalog's UTF-8 to the character set
    // of the locale, so an EUC-JP or Latin-1 terminal gets what it can show.
    bindtextdomain("velkor", MessageCatalogDirectory());
    textdomain("velkor");
#endif
}

const char* ProgramText(int textId)
{
    const char* text = OsLoadProgramText(textId);
    if (text != nullptr) return text;
    text = MessageText(textId);
    // gettext answers an empty id with the catalog's header entry, so an empty text bypasses it.
    return text[0] != '\0' ? _(text) : text;
}

std::string Printed(const char* format, const std::string& a, const std::string& b,
                    const std::string& c, const std::string& d)
{
    const int length = snprintf(nullptr, 0, format, a.c_str(), b.c_str(), c.c_str(), d.c_str());
    if (length <= 0) return std::string();
    // snprintf also writes a terminating null: a length of 5 needs 6 bytes, and pop_back drops the
    // sixth.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    snprintf(text.data(), text.size(), format, a.c_str(), b.c_str(), c.c_str(), d.c_str());
    text.pop_back();
    return text;
}
