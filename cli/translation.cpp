#include "translation.h"

#include <clocale>
#include <string>

#include "message_texts.h"
#include "platform.h"

const char* MessageCatalogDirectory()
{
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
    return text[0] != '\0' ? _(text) : text;
}
