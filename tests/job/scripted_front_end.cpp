/*
 * Stands in for the user interface while job tests run: the hook functions append what the job
 * passes them to the global Script and take replies off the front of its queues.
 * InstallScriptedFrontEnd has to run before a job, so that the hooks point here and nothing
 * recorded earlier remains. It leaves Policy as it was.
 */
#include "scripted_front_end.h"

#include <cstdio>

#include "message_texts.h"

ScriptedFrontEnd Script;
FrontEndHooks Hooks;
JobPolicy Policy;

namespace {

void ShowMessage(int textId, const char* text, MessageKind kind)
{
    Script.messages.push_back({textId, text, kind});
}

bool AskOverwrite(const char*, const char* path)
{
    Script.questions.push_back(path);
    // Runs before the queue is looked at, so the callback can still push the answer this very
    // question gets.
    if (Script.duringQuestion) Script.duringQuestion();
    if (Script.answers.empty()) return false;
    bool answer = Script.answers.front();
    Script.answers.pop_front();
    return answer;
}

// The script's answers are given beforehand, as -y and -n are.
bool PredictOverwrite(const char*, const char* path)
{
    Script.predictions.push_back(path);
    if (Script.answers.empty()) return false;
    bool answer = Script.answers.front();
    Script.answers.pop_front();
    return answer;
}

bool AskSaveName(const char* initialPath, char* chosen, int chosenSize)
{
    Script.saveDialogPaths.push_back(initialPath);
    if (Script.saveNames.empty()) return false;
    snprintf(chosen, static_cast<size_t>(chosenSize), "%s", Script.saveNames.front().c_str());
    Script.saveNames.pop_front();
    return true;
}

void ShowProgress(int16_t position)
{
    Script.progress.push_back(position);
    if (Script.duringProgress) Script.duringProgress(position);
}

void ShowBusy()
{
}

void JobFinished(const JobReport& report)
{
    Script.reports.push_back(report);
}

}  // namespace

void InstallScriptedFrontEnd()
{
    // A fresh value also drops the callbacks, which may refer to locals of a test that has ended.
    Script = ScriptedFrontEnd{};
    Hooks.ShowMessage = ShowMessage;
    Hooks.AskOverwrite = AskOverwrite;
    Hooks.PredictOverwrite = PredictOverwrite;
    Hooks.AskSaveName = AskSaveName;
    Hooks.ShowProgress = ShowProgress;
    Hooks.ShowBusy = ShowBusy;
    Hooks.LoadText = MessageText;
    Hooks.owner = nullptr;
    Hooks.JobFinished = JobFinished;
}
