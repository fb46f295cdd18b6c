// How long notes go on sounding after their note-offs, in ticks: the release time in seconds,
// read through the tempo changes of the file, which the survey gathers before the filter pass.
#include <algorithm>
#include <vector>

#include "rules.h"
#include "smf_stream.h"

namespace {

constexpr uint32_t DefaultTempo = 500000;  // microseconds per quarter note until a tempo event

uint64_t CeilDivide(uint64_t a, uint64_t b)
{
    return a / b + (a % b != 0);
}

}  // namespace

void ResetTempoMap(EngineState& e)
{
    e.TempoChanges.clear();
}

void NoteTempoChange(EngineState& e, uint64_t tick, uint32_t microsecondsPerQuarter)
{
    // A tempo of 0 stands still in some players and races in others: take it as the fastest.
    e.TempoChanges.push_back({tick, std::max<uint32_t>(microsecondsPerQuarter, 1)});
}

void SettleTempoMap(EngineState& e)
{
    std::stable_sort(e.TempoChanges.begin(), e.TempoChanges.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    // The tracks of a file of format 2 are songs of their own, each with its own tempo changes,
    // which are not told apart here: its fastest tempo holds throughout, so that no release
    // comes out shorter than it is.
    if (e.Tracks.format == 2) {
        uint32_t fastest = DefaultTempo;
        for (const TempoChange& change : e.TempoChanges)
            fastest = std::min(fastest, change.microsecondsPerQuarter);
        e.TempoChanges.assign(1, {0, fastest});
    }
}

uint64_t ReleaseEndTick(const EngineState& e, uint64_t tick)
{
    const uint64_t release = static_cast<uint64_t>(std::max(e.Options.releaseMilliseconds, 0));
    const int division = e.Tracks.division;
    if ((division & 0x8000) != 0) {
        // SMPTE time: frames per second (29 stands for 29.97, taken as 30) and ticks per frame.
        uint64_t frames = static_cast<uint64_t>(-static_cast<int8_t>(division >> 8));
        if (frames == 29) frames = 30;
        const uint64_t ticksPerSecond = frames * static_cast<uint64_t>(division & 0xFF);
        return tick + CeilDivide(release * ticksPerSecond, 1000);
    }
    // A division of 0 gives no time to a tick: every note may sound for ever.
    if (division == 0) return UINT64_MAX;
    // Walks from the tick through the tempo changes until the release is over.
    const std::vector<TempoChange>& changes = e.TempoChanges;
    uint64_t left = release * 1000;  // microseconds of the release still to pass
    auto next =
        std::upper_bound(changes.begin(), changes.end(), tick,
                         [](uint64_t t, const TempoChange& change) { return t < change.tick; });
    uint32_t tempo =
        next == changes.begin() ? DefaultTempo : std::prev(next)->microsecondsPerQuarter;
    uint64_t at = tick;
    const uint64_t ticksPerQuarter = static_cast<uint64_t>(division);
    for (;; ++next) {
        // Ticks that the rest of the release takes at this tempo.
        const uint64_t needed = CeilDivide(left * ticksPerQuarter, tempo);
        if (next == changes.end() || next->tick - at >= needed) return at + needed;
        left -= (next->tick - at) * tempo / ticksPerQuarter;
        at = next->tick;
        tempo = next->microsecondsPerQuarter;
    }
}
