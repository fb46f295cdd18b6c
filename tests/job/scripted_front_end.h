// A front end for the job's tests: it records what the job shows and answers from a script.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "job.h"

struct ShownMessage {
    int textId;
    std::string text;
    MessageKind kind;
};

struct ScriptedFrontEnd {
    std::vector<ShownMessage> messages;
    std::vector<std::string> questions;    // paths question 7 was asked about
    std::deque<bool> answers;              // answers to question 7, in order; No when none left
    std::vector<std::string> predictions;  // paths a dry run took an answer about, unasked
    std::function<void()> duringQuestion;  // called while question 7 is asked, when set
    std::deque<std::string> saveNames;     // answers to the save dialog; cancel when none left
    std::vector<std::string> saveDialogPaths;
    std::vector<int> progress;
    std::function<void(int)> duringProgress;  // called at every progress report, when set
    std::vector<JobReport> reports;           // every job's account, in order
};

extern ScriptedFrontEnd Script;

// The hooks and the policy the tests give every job.
extern FrontEndHooks Hooks;
extern JobPolicy Policy;

// Installs the scripted hooks and clears the script.
void InstallScriptedFrontEnd();
