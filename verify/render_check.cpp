#include "render_check.h"

#include "difference_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#ifdef VELKOR_HAVE_FLUIDSYNTH
#include <fluidsynth.h>

#include <future>
#include <memory>
#include <mutex>
#endif

namespace {

bool IsFile(const char* path)
{
    FILE* file = fopen(path, "rb");
    if (file == nullptr) return false;
    fclose(file);
    return true;
}

#ifdef VELKOR_HAVE_FLUIDSYNTH

constexpr int SampleRate = 44100;
// The period of FluidSynth's own file rendering: what the synthesizer does between two events
// depends on how much it is asked to render at once.
constexpr int BlockFrames = 64;
// Both files are rendered at once, each on a thread of its own, this many periods at a time.
constexpr int ChunkBlocks = 256;
constexpr int ChunkSamples = 2 * BlockFrames * ChunkBlocks;

// FluidSynth's log functions are one for the whole process. A synthesizer and its settings
// are used by one thread at a time, as its documentation asks; it promises nothing of making
// several at once, and the first synthesizer made sets up tables for the whole library. So,
// with files checked on several threads at once, the log functions are set once, before the
// first synthesizer, and synthesizers (with their settings, SoundFont and player) are made and
// deleted one at a time under this lock. Rendering uses only a synthesizer's own state and
// runs unlocked.
std::mutex LibraryGuard;

void QuietLog(int, const char*, void*)
{
}

void SilenceLogOnce()
{
    static std::once_flag silenced;
    std::call_once(silenced, [] {
        for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
            fluid_set_log_function(level, QuietLog, nullptr);
    });
}

// One file played through a synthesizer of its own, so that neither render hears the other.
struct Render {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_player_t* player = nullptr;
    bool failed = false;
    int16_t chunk[ChunkSamples];

    ~Render()
    {
        std::lock_guard<std::mutex> lock(LibraryGuard);
        if (player != nullptr) delete_fluid_player(player);
        if (synth != nullptr) delete_fluid_synth(synth);
        if (settings != nullptr) delete_fluid_settings(settings);
    }

    // False when the SoundFont cannot be loaded.
    bool Start(const char* path, const char* soundFont)
    {
        std::lock_guard<std::mutex> lock(LibraryGuard);
        settings = new_fluid_settings();
        if (settings == nullptr) return false;
        // Time from the samples rendered, not from a clock: the same render every time.
        fluid_settings_setstr(settings, "player.timing-source", "sample");
        fluid_settings_setint(settings, "synth.lock-memory", 0);
        fluid_settings_setnum(settings, "synth.sample-rate", SampleRate);
        synth = new_fluid_synth(settings);
        if (synth == nullptr || fluid_synth_sfload(synth, soundFont, 1) == FLUID_FAILED)
            return false;
        player = new_fluid_player(synth);
        return player != nullptr && fluid_player_add(player, path) == FLUID_OK &&
               fluid_player_play(player) == FLUID_OK;
    }

    bool Playing() const { return fluid_player_get_status(player) == FLUID_PLAYER_PLAYING; }

    void RenderChunk()
    {
        // 16-bit samples, as FluidSynth writes a file or feeds a sound card.
        for (int16_t* block = chunk; block < chunk + ChunkSamples; block += 2 * BlockFrames) {
            if (fluid_synth_write_s16(synth, BlockFrames, block, 0, 2, block, 1, 2) != FLUID_OK)
                failed = true;
        }
    }
};

// Does the work for both renders, the second on a thread of its own.
template <typename Work>
void OnBoth(Render* renders, Work work)
{
    auto second = std::async(std::launch::async, [&] { work(renders[1]); });
    work(renders[0]);
    second.wait();
}

#endif

}  // namespace

bool RenderCheckBuiltIn()
{
#ifdef VELKOR_HAVE_FLUIDSYNTH
    return true;
#else
    return false;
#endif
}

std::string FindSoundFont(const char* named)
{
    if (named != nullptr && named[0] != '\0') return named;
    // Debian's fluid-soundfont-gm and the names other systems give a General MIDI SoundFont.
    static const char* const Usual[] = {
        "/usr/share/sounds/sf2/FluidR3_GM.sf2",    "/usr/share/sounds/sf2/default-GM.sf2",
        "/usr/share/soundfonts/FluidR3_GM.sf2",    "/usr/share/soundfonts/default.sf2",
        "/usr/share/sounds/sf3/default-GM.sf3",    "/usr/share/soundfonts/FluidR3_GM.sf3",
        "/usr/local/share/soundfonts/default.sf2",
    };
    for (const char* path : Usual) {
        if (IsFile(path)) return path;
    }
    return "";
}

RenderOutcome RenderAlike(const char* firstPath, const char* secondPath, const char* soundFont,
                          DifferenceWords* what, int releaseMilliseconds)
{
#ifdef VELKOR_HAVE_FLUIDSYNTH
    std::string found = FindSoundFont(soundFont);
    if (found.empty()) {
        *what = Words(N_("no General MIDI SoundFont was found (Debian's fluid-soundfont-gm has "
                         "one; --soundfont=FILE names another)"));
        return RenderFailed;
    }
    SilenceLogOnce();
    auto renders = std::make_unique<Render[]>(2);
    renders[0].failed = !renders[0].Start(firstPath, found.c_str());
    renders[1].failed = !renders[1].Start(secondPath, found.c_str());
    if (renders[0].failed || renders[1].failed) {
        *what = Words(N_("the SoundFont %s cannot be loaded"), {Literal(found)});
        return RenderFailed;
    }
    // Once both players are done, the releases ring on for a while.
    int64_t after = int64_t{releaseMilliseconds > 0 ? releaseMilliseconds : 0} * SampleRate / 1000;
    constexpr int ChunkFrames = ChunkSamples / 2;
    for (int64_t frame = 0;; frame += ChunkFrames) {
        bool playing = renders[0].Playing() || renders[1].Playing();
        if (!playing && (after -= ChunkFrames) < -ChunkFrames) return RenderSame;
        OnBoth(renders.get(), [](Render& render) { render.RenderChunk(); });
        if (renders[0].failed || renders[1].failed) {
            *what = Words(N_("FluidSynth could not render the files"));
            return RenderFailed;
        }
        if (memcmp(renders[0].chunk, renders[1].chunk, sizeof renders[0].chunk) == 0) continue;
        int at = 0;
        while (renders[0].chunk[at] == renders[1].chunk[at]) ++at;
        char seconds[32];
        snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(frame + at / 2) / SampleRate);
        *what =
            Words(N_("the audio rendered by FluidSynth differs from %s s on"), {Literal(seconds)});
        return RenderDiffers;
    }
#else
    (void)firstPath, (void)secondPath, (void)soundFont, (void)releaseMilliseconds;
    *what = Words(N_("this velkor was built without FluidSynth's library (libfluidsynth-dev)"));
    return RenderUnavailable;
#endif
}
