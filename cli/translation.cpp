#include "translation.h"

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include <map>
#include <mutex>
#endif

#include "message_texts.h"
#include "platform.h"

const char* MessageCatalogDirectory()
{
    static std::string directory;
    if (directory.empty()) {
        char program[PathBufferSize];
        if (OsGetProgramDirectory(program, sizeof program))
            directory = JoinPath(JoinPath(JoinPath(program, ".."), "share"), "locale");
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

#ifdef _WIN32
namespace {

// The user reads Japanese, and the system code page can show it.
bool JapaneseMessages()
{
    static const bool japanese =
        PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE && GetACP() == 932;
    return japanese;
}

// The catalog compiled from po/ja.po, a GNU message catalog (.mo) in the resources: a header
// of 32-bit words, then tables of lengths and offsets of the English texts, in byte order,
// and of their translations. Every text in it ends with a NUL.
struct Catalog {
    const unsigned char* bytes = nullptr;
    size_t size = 0;
    uint32_t count = 0;
    uint32_t originals = 0;
    uint32_t translations = 0;
};

uint32_t Word(const Catalog& catalog, size_t at)
{
    uint32_t word = 0;
    std::memcpy(&word, catalog.bytes + at, sizeof word);
    return word;
}

Catalog LoadCatalog()
{
    Catalog catalog;
    HRSRC found = FindResourceA(nullptr, "VELKOR_CATALOG", MAKEINTRESOURCEA(10));  // RCDATA
    HGLOBAL loaded = found != nullptr ? LoadResource(nullptr, found) : nullptr;
    if (loaded == nullptr) return catalog;
    catalog.bytes = static_cast<const unsigned char*>(LockResource(loaded));
    catalog.size = SizeofResource(nullptr, found);
    if (catalog.bytes == nullptr || catalog.size < 20 || Word(catalog, 0) != 0x950412de)
        return Catalog{};
    catalog.count = Word(catalog, 8);
    catalog.originals = Word(catalog, 12);
    catalog.translations = Word(catalog, 16);
    uint64_t tables = uint64_t{catalog.count} * 8;
    if (catalog.originals + tables > catalog.size || catalog.translations + tables > catalog.size)
        return Catalog{};
    return catalog;
}

// Entry index of the table at: the text, or null when it does not lie whole in the catalog.
const char* EntryText(const Catalog& catalog, uint32_t table, uint32_t index)
{
    uint64_t length = Word(catalog, table + size_t{index} * 8);
    uint64_t offset = Word(catalog, table + size_t{index} * 8 + 4);
    if (offset + length >= catalog.size || catalog.bytes[offset + length] != 0) return nullptr;
    return reinterpret_cast<const char*>(catalog.bytes + offset);
}

// The UTF-8 translation of english, or null. A plural entry's English is its singular, a NUL
// and its plural, and its translation the forms one after the other: Japanese has one form.
const char* FindTranslation(const char* english)
{
    static const Catalog catalog = LoadCatalog();
    uint32_t low = 0, high = catalog.count;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        const char* original = EntryText(catalog, catalog.originals, middle);
        if (original == nullptr) return nullptr;
        int order = std::strcmp(english, original);
        if (order == 0) {
            const char* translation = EntryText(catalog, catalog.translations, middle);
            return translation != nullptr && translation[0] != 0 ? translation : nullptr;
        }
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return nullptr;
}

const char* Shown(const char* english, const char* translation)
{
    // Each text is converted once; the map's nodes never move, so the pointers stay good.
    static std::mutex guard;
    static std::map<std::string, std::string> shown;
    std::lock_guard<std::mutex> lock(guard);
    auto known = shown.find(english);
    if (known == shown.end()) known = shown.emplace(english, OsTextOfUtf8(translation)).first;
    return known->second.c_str();
}

}  // namespace

const char* TranslatedText(const char* english)
{
    if (english == nullptr || english[0] == 0 || !JapaneseMessages()) return english;
    const char* translation = FindTranslation(english);
    return translation != nullptr ? Shown(english, translation) : english;
}

const char* TranslatedPlural(const char* one, const char* many, unsigned long n)
{
    const char* translation = JapaneseMessages() ? FindTranslation(one) : nullptr;
    if (translation == nullptr) return n == 1 ? one : many;
    return Shown(one, translation);
}
#endif

const char* Translated(const char* english)
{
    return _(english);
}

const char* ProgramText(int textId)
{
#ifdef _WIN32
    // The string table is in Japanese: other users read the English texts.
    if (!JapaneseMessages()) return MessageText(textId);
#endif
    const char* text = OsLoadProgramText(textId);
    if (text != nullptr) return text;
    text = MessageText(textId);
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

void Write(const std::string& text, FILE* stream)
{
    OsWriteText(stream, text);
}

void Print(const char* format, const std::string& a, const std::string& b, const std::string& c,
           const std::string& d)
{
    OsWriteText(stdout, Printed(format, a, b, c, d));
}

void PrintTo(FILE* stream, const char* format, const std::string& a, const std::string& b,
             const std::string& c, const std::string& d)
{
    OsWriteText(stream, Printed(format, a, b, c, d));
}
