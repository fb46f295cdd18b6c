// Ctrl-C and Ctrl-Break in a console: the run is asked to stop, and stops between two steps.
#include "platform.h"

#include <windows.h>

#include <csignal>

std::atomic<int> OsInterruptSignal = 0;

namespace {

volatile std::sig_atomic_t* AlsoSet = nullptr;

// Called on a thread of its own; the run notices the flags at its next step.
BOOL WINAPI NoteInterrupt(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        return FALSE;
    }
    OsInterruptSignal = SIGINT;
    if (AlsoSet != nullptr) {
        *AlsoSet = 1;
    }
    return TRUE;
}

}  // namespace

void OsInstallInterruptHandlers(volatile std::sig_atomic_t* alsoSet)
{
    AlsoSet = alsoSet;
    SetConsoleCtrlHandler(NoteInterrupt, TRUE);
}
