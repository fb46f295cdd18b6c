#include "terminal_front_end.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "message_texts.h"
#include "platform.h"
#include "translation.h"

TerminalRun TerminalSettings;
thread_local TerminalFrontEnd& Terminal = OsObjectOfThread<TerminalFrontEnd>();
FrontEndHooks Hooks;
JobPolicy Policy;

namespace {

using Clock = std::chrono::steady_clock;

// A bar on standard error, redrawn only when its text changes and at most ten times a
// second, so that a large file costs a terminal a few dozen lines and no system call goes by
// per progress report.
struct ProgressBar {
    bool enabled = false;
    bool plain = false;  // a dumb terminal: no escape sequences, blanks over old text
    int position = -1;   // the last position reported
    std::string shown;   // the text on the screen; empty when the line is clear
    Clock::time_point lastDrawn;
};

ProgressBar Bar;

constexpr int BarWidth = 20;
constexpr size_t LineWidth = 79;

void Draw(std::string text)
{
    if (text.size() > LineWidth) {
        // The end of a long name says more than its beginning; cut where a character begins.
        size_t cut = text.size() - (LineWidth - 3);
        while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
        text = "..." + text.substr(cut);
    }
    if (text == Bar.shown) return;
    Clock::time_point now = Clock::now();
    if (now - Bar.lastDrawn < std::chrono::milliseconds(100)) return;
    std::string line = "\r" + text;
    if (Bar.plain) {
        if (Bar.shown.size() > text.size()) line.append(Bar.shown.size() - text.size(), ' ');
    } else {
        line += "\033[K";
    }
    Write(line, stderr);
    Bar.shown = text;
    Bar.lastDrawn = now;
}

std::string BarText(int done, int total)
{
    int filled = total > 0 ? done * BarWidth / total : 0;
    std::string bar = "[";
    bar.append(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(BarWidth - filled), '.');
    return bar + "]";
}

void ShowProgress(int16_t position)
{
    if (!Bar.enabled || Terminal.background || position == Bar.position) return;
    Bar.position = position;
    if (position <= 0) {
        ClearProgressBar();
        return;
    }
    if (position > 100) position = 100;
    char percent[16];
    snprintf(percent, sizeof percent, " %3d%% ", position);
    Draw(BarText(position, 100) + percent + Terminal.messagePath);
}

void ShowMessage(int textId, const char* text, MessageKind)
{
    // The command line prints its own size line from the job's report.
    if (textId == TextStatistics) return;
    Terminal.printout.Err(std::string(ProgramName) + ": " + Terminal.messagePath + ": " + text +
                          "\n");
}

// Tells that the file in hand is skipped, in a line with the file and the path in the way.
void TellSkipped(const char* format, const char* path)
{
    Terminal.printout.Err(std::string(ProgramName) + ": " +
                          Printed(format, Terminal.messagePath, path));
}

// The answer given beforehand to the question about path: -y, -n, or No when there is no
// terminal to ask at. False when the question is the user's to answer.
bool AnswerGivenBeforehand(const char* path, bool* answer)
{
    *answer = TerminalSettings.overwrite == OverwriteAnswer::Yes;
    if (TerminalSettings.overwrite == OverwriteAnswer::Yes) return true;
    if (TerminalSettings.overwrite == OverwriteAnswer::No) {
        TellSkipped(_("%s: not replacing %s; skipped\n"), path);
        return true;
    }
    if (Terminal.background) {
        Terminal.deferred = Terminal.deferredInAccount = true;
        return true;
    }
    if (!TerminalSettings.stdinIsTerminal) {
        TellSkipped(_("%s: not replacing %s without a terminal to ask (-y replaces it); "
                      "skipped\n"),
                    path);
        return true;
    }
    return false;
}

bool AskOverwrite(const char* text, const char* path)
{
    bool given;
    if (AnswerGivenBeforehand(path, &given)) return given;
    // What the file's job showed so far comes before the question, and the bar goes.
    Print(Terminal.printout);
    Terminal.printout.pieces.clear();
    ClearProgressBar();
    PrintTo(stderr, "%s: %s [y/N] ", ProgramName, text);
    fflush(stderr);
    char answer[64] = {};
    if (fgets(answer, sizeof answer, stdin) == nullptr) return false;
    return answer[0] == 'y' || answer[0] == 'Y';
}

// A dry run tells the question it would ask and takes the answer a bare Enter gives.
bool PredictOverwrite(const char*, const char* path)
{
    bool given;
    if (AnswerGivenBeforehand(path, &given)) return given;
    TellSkipped(_("%s: would ask whether to replace %s (a dry run asks nothing; -y replaces "
                  "it); skipped\n"),
                path);
    return false;
}

void ShowBusy()
{
}

void JobFinished(const JobReport&)
{
    Terminal.accountPrintouts.push_back(std::move(Terminal.printout));
    Terminal.printout.pieces.clear();
    Terminal.accountDeferred.push_back(Terminal.deferredInAccount);
    Terminal.deferredInAccount = false;
    Terminal.messagePath = Terminal.shownPath;
}

void MemberStarted(const char* member)
{
    Terminal.messagePath = Terminal.shownPath + "/" + member;
}

}  // namespace

void InstallTerminalHooks(bool progressBar)
{
    Hooks.ShowMessage = ShowMessage;
    Hooks.AskOverwrite = AskOverwrite;
    Hooks.PredictOverwrite = PredictOverwrite;
    Hooks.AskSaveName = nullptr;  // every job is told where its result goes
    Hooks.ShowProgress = ShowProgress;
    Hooks.ShowBusy = ShowBusy;
    Hooks.LoadText = ProgramText;
    Hooks.TranslateCheck = Translated;
    Hooks.owner = nullptr;
    Hooks.JobFinished = JobFinished;
    Hooks.MemberStarted = MemberStarted;
    TerminalSettings.stdinIsTerminal = OsIsTerminal(0);
    Bar.enabled = progressBar && OsIsTerminal(2);
    const char* term = getenv("TERM");
    Bar.plain = term == nullptr || term[0] == '\0' || strcmp(term, "dumb") == 0;
}

void BeginFile(const std::string& shownPath)
{
    Terminal.shownPath = shownPath;
    Terminal.messagePath = shownPath;
    Terminal.printout.pieces.clear();
    Terminal.deferred = Terminal.deferredInAccount = false;
    Terminal.accountPrintouts.clear();
    Terminal.accountDeferred.clear();
    if (!Terminal.background) Bar.position = -1;
}

void Print(const Printout& printout)
{
    if (printout.pieces.empty()) return;
    ClearProgressBar();
    for (const Printout::Piece& piece : printout.pieces) {
        if (piece.toStderr) {
            fflush(stdout);
            Write(piece.text, stderr);
        } else {
            OsWriteText(stdout, piece.text, TerminalSettings.jsonOutput);
        }
    }
    fflush(stdout);
}

void ShowBatchProgress(int done, int count)
{
    if (!Bar.enabled) return;
    char counts[64];
    snprintf(counts, sizeof counts, " %d/%d", done, count);
    Draw(BarText(done, count) + counts);
}

void ClearProgressBar()
{
    if (Bar.shown.empty()) return;
    if (Bar.plain) {
        std::string blanks(Bar.shown.size() + 2, ' ');
        blanks.front() = blanks.back() = '\r';
        Write(blanks, stderr);
    } else {
        Write("\r\033[K", stderr);
    }
    Bar.shown.clear();
}
