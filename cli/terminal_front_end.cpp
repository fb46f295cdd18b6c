#include "terminal_front_end.h"

#include <cstdio>
#include <cstring>

#include "job.h"
#include "message_texts.h"
#include "platform.h"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

TerminalFrontEnd Terminal;

namespace {

bool progressShown = false;

bool IsTerminal(FILE* stream)
{
    return isatty(fileno(stream)) != 0;
}

void ClearProgressLine()
{
    if (!progressShown) return;
    fputs("\r\033[K", stderr);
    progressShown = false;
}

void ShowMessage(int textId, const char* text, MessageKind)
{
    ClearProgressLine();
    if (textId == TextStatistics) {
        printf("%s: %s\n", Terminal.currentName.c_str(), text);
        fflush(stdout);
    } else {
        fprintf(stderr, "velkor: %s\n", text);
    }
}

bool AskOverwrite(const char* text, const char*)
{
    ClearProgressLine();
    if (Terminal.overwrite != OverwriteAnswer::Ask)
        return Terminal.overwrite == OverwriteAnswer::Yes;
    if (!IsTerminal(stdin)) {
        fprintf(stderr, "velkor: %s -> no (no terminal to ask; -y overwrites)\n", text);
        return false;
    }
    fprintf(stderr, "velkor: %s [y/N] ", text);
    fflush(stderr);
    char answer[16] = {};
    if (fgets(answer, sizeof answer, stdin) == nullptr) return false;
    return answer[0] == 'y' || answer[0] == 'Y';
}

bool AskSaveName(const char*, char* chosen, int chosenSize)
{
    const char separator[2] = {
        OsEndsWithSeparator(Terminal.output.c_str()) ? '\0' : OsPathSeparator, 0};
    int length =
        Terminal.outputIsDirectory
            ? snprintf(chosen, static_cast<size_t>(chosenSize), "%s%s%s", Terminal.output.c_str(),
                       separator, Terminal.currentName.c_str())
            : snprintf(chosen, static_cast<size_t>(chosenSize), "%s", Terminal.output.c_str());
    if (length < 0 || length >= chosenSize) {
        fprintf(stderr, "velkor: %s: the output path is too long\n", Terminal.output.c_str());
        return false;
    }
    return true;
}

void ShowProgress(int16_t position)
{
    if (!IsTerminal(stderr)) return;
    if (position <= 0) {
        ClearProgressLine();
        return;
    }
    if (position > 100) position = 100;
    constexpr int Width = 30;
    char bar[Width + 1];
    int filled = position * Width / 100;
    for (int i = 0; i < Width; ++i) bar[i] = i < filled ? '#' : '.';
    bar[Width] = 0;
    fprintf(stderr, "\r[%d/%d] %s [%s] %3d%%", Terminal.currentNumber, Terminal.matchCount,
            Terminal.currentName.c_str(), bar, position);
    fflush(stderr);
    progressShown = true;
}

void ShowBusy()
{
}

// On Windows the texts come from the program's resources, in the system's code page like the
// paths they are printed with; elsewhere from those compiled into the program.
const char* LoadText(int textId)
{
    const char* text = OsLoadProgramText(textId);
    return text != nullptr ? text : MessageText(textId);
}

}  // namespace

void InstallTerminalHooks()
{
    Hooks.ShowMessage = ShowMessage;
    Hooks.AskOverwrite = AskOverwrite;
    Hooks.AskSaveName = AskSaveName;
    Hooks.ShowProgress = ShowProgress;
    Hooks.ShowBusy = ShowBusy;
    Hooks.LoadText = LoadText;
    Hooks.owner = nullptr;
}

void AnnounceJob(const char* name, int number, int count)
{
    Terminal.currentName = name;
    Terminal.currentNumber = number;
    Terminal.matchCount = count;
}
