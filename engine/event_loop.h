// The event loop of both passes: the common events go through the pass's fast path, straight
// from the source's buffer, and whatever it leaves through its reading of one event by Get;
// between them the pass reports its progress and stops when it is cancelled or a file fails.
#pragma once

#include <cstdint>

#include "smf_stream.h"

// A pass's fast path handles up to allowed events (allowed >= 1) and gives how many it
// handled: 0 when it took none, and OneEvent reads the next one. OneEvent gives whether the
// reading of the file goes on. The progress reported runs from progressFrom, one step for each
// sizeStep bytes of the input read.
template <int (*PlainEvents)(EngineState& e, int allowed), bool (*OneEvent)(EngineState& e)>
void RunEventLoop(EngineState& e, int64_t sizeStep, int progressFrom, int eventsBetweenReports)
{
    int untilReport = eventsBetweenReports;  // events before the next progress report
    while (e.Tracks.trackOpen) {
        if (untilReport == 0) {
            untilReport = eventsBetweenReports;
            if (sizeStep != 0 && e.ProgressSink != nullptr)
                e.ProgressSink(
                    e.progressContext,
                    static_cast<int16_t>(progressFrom + static_cast<uint64_t>(e.Source.Tell()) /
                                                            static_cast<uint64_t>(sizeStep)));
            if (PassStopped(e)) break;
        } else {
            --untilReport;
        }
        // The first event handled is this round's; each further one counts towards the report.
        if (int handled = PlainEvents(e, untilReport + 1)) {
            untilReport -= handled - 1;
            continue;
        }
        if (!OneEvent(e)) break;
    }
}
