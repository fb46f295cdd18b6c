#include "difference_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "sound_model.h"
#include "verify.h"

std::string Sentence(const char* format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

std::string DescribeEvent(const MidiEvent& event)
{
    int channel = (event.status & 0x0F) + 1;
    switch (event.kind) {
    case EventKind::Meta:
        return Sentence("meta event of type 0x%02X with %u data bytes", event.d1, event.length);
    case EventKind::SysEx:
        return Sentence("system exclusive message of %u bytes", event.length);
    case EventKind::EndOfTrack:
        return "end-of-track event";
    case EventKind::TrackEnd:
        return "end of the track chunk";
    case EventKind::Unreadable:
        return "stretch of bytes that cannot be read as events";
    case EventKind::Broken:
        return "damaged event";
    case EventKind::Channel:
    case EventKind::OddChannel:
        break;
    }
    switch (event.status >> 4) {
    case 0x8:
        return Sentence("note-off of key %d on channel %d", event.d1, channel);
    case 0x9:
        if (event.d2 == 0) return Sentence("note-off of key %d on channel %d", event.d1, channel);
        return Sentence("note-on of key %d at velocity %d on channel %d", event.d1, event.d2,
                        channel);
    case 0xA:
        return Sentence("key pressure of %d on key %d of channel %d", event.d2, event.d1, channel);
    case 0xB:
        return Sentence("control change of controller %d to %d on channel %d", event.d1, event.d2,
                        channel);
    case 0xC:
        return Sentence("program change to %d on channel %d", event.d1, channel);
    case 0xD:
        return Sentence("channel pressure of %d on channel %d", event.d1, channel);
    default:
        return Sentence("pitch bend to %d on channel %d", event.d1 | event.d2 << 7, channel);
    }
}

std::string WithArticle(const std::string& phrase)
{
    bool vowel = !phrase.empty() && std::strchr("aeiou", phrase[0]) != nullptr;
    return (vowel ? "an " : "a ") + phrase;
}

std::string DescribeHoldingEntry(int entry)
{
    return entry == PitchBendEntry ? std::string("the pitch bend")
                                   : Sentence("controller %d", entry);
}

std::string DifferenceText(const VerifyDifference& difference)
{
    if (difference.track >= 0 && difference.tick >= 0)
        return Sentence("track %d, tick %lld: ", difference.track,
                        static_cast<long long>(difference.tick)) +
               difference.what;
    if (difference.track >= 0) return Sentence("track %d: ", difference.track) + difference.what;
    return difference.what;
}
