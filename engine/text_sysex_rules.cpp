// Text meta events other than the title are deleted, the words of songs only when asked; GS and
// XG master-volume messages become the shorter Universal Real Time master-volume message.
#include "filter_frame.h"
#include "rules.h"
#include "smf_stream.h"

namespace {

constexpr int Capture = 0x100;  // any byte, taken as the volume
constexpr int Any = 0x10F;      // any byte (the GS checksum, which is not verified)

constexpr int GsMasterVolumePattern[10] = {0x41, 0x10, 0x42,    0x12, 0x40,
                                           0x00, 0x04, Capture, Any,  0xF7};
constexpr int XgMasterVolumePattern[8] = {0x43, 0x10, 0x4C, 0x00, 0x00, 0x04, Capture, 0xF7};

bool Fits(int entry, int b)
{
    return entry == b || entry == Capture || entry == Any;
}

}  // namespace

bool ApplyTextMetaRule(EngineState& e, int type)
{
    if (!RuleOn(e.Options.deltext)) return false;
    if (type == 3 && e.Tracks.currentTrack == 0) return false;  // the title
    // Lyrics, copyright notices and the text of a karaoke file are what a user sees or must
    // keep: they go only with dellyrics.
    const bool words = type == 5 || type == 2 || (type == 1 && e.KaraokeFile);
    if (words && !RuleOn(e.Options.dellyrics)) return false;
    const int64_t start = e.Source.Tell();
    int first = e.Source.Get();
    if (first >= 0) e.Source.Skip(ReadVlq(e, first));
    // An event cut short is left to the frame, as any other.
    if (e.Source.RanOut()) return true;
    // Its status byte 0xFF and type byte, then its length and text.
    DeleteCurrentEvent(e, 0, SavingDeltext, 2 + e.Source.Tell() - start);
    return true;
}

void ApplySysExRule(EngineState& e, int firstLengthByte)
{
    e.Target.Put(static_cast<unsigned char>(firstLengthByte));
    uint32_t length = CopyVlq(e, firstLengthByte);
    // Only a message that is exactly one of the patterns, with its one-byte length, is replaced;
    // anything longer or shorter is copied as it stands.
    bool gs = RuleOn(e.Options.useuex) && firstLengthByte == 10;
    bool xg = RuleOn(e.Options.useuex) && firstLengthByte == 8;
    int volume = 0;
    for (uint32_t i = 0; i < length; ++i) {
        int b = e.Source.Get();
        if (b < 0) return;
        e.Target.Put(static_cast<unsigned char>(b));
        if (gs) {
            gs = Fits(GsMasterVolumePattern[i], b);
            if (GsMasterVolumePattern[i] == Capture) volume = b;
        } else if (xg) {
            xg = Fits(XgMasterVolumePattern[i], b);
            if (XgMasterVolumePattern[i] == Capture) volume = b;
        }
    }
    if (!gs && !xg) return;
    // Back onto the length byte: 11 bytes before the end for GS, 9 for XG.
    SeekFromEnd(e, gs ? -11 : -9);
    CountSaving(e, SavingUseuex, gs ? 3 : 1, 1);
    const unsigned char universal[8] = {
        0x07, 0x7F, 0x7F, 0x04, 0x01, 0x00, static_cast<unsigned char>(volume), 0xF7};
    e.Target.Write(universal, sizeof universal);
}
