// The program's texts from its string table, loaded once each. Each keeps a buffer of its own,
// so that a text stays valid while a message is built out of several; the jobs of a parallel
// run load them one at a time.
#include <mutex>

#include "platform.h"
#include "win32_helpers.h"

namespace {

std::mutex Loading;

constexpr int TextIdLimit = 64;
std::string LoadedTexts[TextIdLimit];
bool TextLoaded[TextIdLimit];
bool TextFound[TextIdLimit];

}  // namespace

const char* OsLoadProgramText(int textId)
{
    if (textId < 0 || textId >= TextIdLimit) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(Loading);
    if (!TextLoaded[textId]) {
        // The table's own UTF-16, read in place, in the program's code page.
        const wchar_t* text = nullptr;
        const int length = LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(textId),
                                       reinterpret_cast<wchar_t*>(&text), 0);
        TextFound[textId] = length > 0 && text != nullptr;
        if (TextFound[textId]) {
            LoadedTexts[textId] = ShownNarrow(std::wstring_view(text, static_cast<size_t>(length)));
        }
        TextLoaded[textId] = true;
    }
    return TextFound[textId] ? LoadedTexts[textId].c_str() : nullptr;
}
