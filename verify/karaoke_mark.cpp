// Telling a karaoke file by the mark in its text events, for a check of two files whose
// conversion did not say how it took the source.
#include "midi_reader.h"
#include "verify.h"

#include <memory>

bool VerifyHasKaraokeMark(const VerifyInput& input, const VerifyFileCalls& files)
{
    auto file = std::make_unique<MidiFile>();
    if (input.path == nullptr) {
        OpenMidiBytes(*file, input.bytes, input.size);
    } else if (!OpenMidiFile(*file, input.path, files)) {
        return false;
    }
    // A text event that begins "@K".
    bool marked = false;
    int format = 0;
    WalkMetaEvents(*file, format, [&](const MidiEvent& event) -> int64_t {
        if (event.d1 != 0x01 || event.length < 2) return 0;
        const int at = file->Get();
        marked = at == '@' && file->Get() == 'K';
        return marked ? -1 : 1 + (at == '@');
    });
    CloseMidiFile(*file);
    return marked;
}
