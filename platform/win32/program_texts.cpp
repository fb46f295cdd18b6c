// The program's texts from its string table, loaded once each. Each keeps a buffer of its own,
// so that a text stays valid while a message is built out of several.
#include "platform.h"
#include "win32_helpers.h"

namespace {

constexpr int TextIdLimit = 64;
char LoadedTexts[TextIdLimit][258];
bool TextLoaded[TextIdLimit];
bool TextFound[TextIdLimit];

}  // namespace

const char* OsLoadProgramText(int textId)
{
    if (textId < 0 || textId >= TextIdLimit) {
        return nullptr;
    }
    if (!TextLoaded[textId]) {
        TextFound[textId] = LoadStringA(GetModuleHandleA(nullptr), static_cast<UINT>(textId),
                                        LoadedTexts[textId], sizeof LoadedTexts[textId]) > 0;
        TextLoaded[textId] = true;
    }
    return TextFound[textId] ? LoadedTexts[textId] : nullptr;
}
