// Ctrl-C, kill, a closed terminal and a reader of the output that has gone (velkor ... | head):
// the run is asked to stop, and stops between two steps.
#include "platform.h"

#include <csignal>

std::atomic<int> OsInterruptSignal = 0;

namespace {

volatile std::sig_atomic_t* AlsoSet = nullptr;

void NoteInterrupt(int signalNumber)
{
    OsInterruptSignal = signalNumber;
    if (AlsoSet != nullptr) {
        *AlsoSet = 1;
    }
}

}  // namespace

void OsInstallInterruptHandlers(volatile std::sig_atomic_t* alsoSet)
{
    AlsoSet = alsoSet;
    struct sigaction action = {};
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a question waiting for the terminal gives up at once.
    action.sa_flags = 0;
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        // A signal the program was started to ignore (nohup, a background job) stays ignored.
        struct sigaction previous = {};
        if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        sigaction(signalNumber, &action, nullptr);
    }
}
