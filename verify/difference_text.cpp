/*
 * Builds the text of a difference as a tree: a format whose arguments are trees themselves, with
 * literals as the leaves. LaidOut walks the tree from the leaves up and translates each format
 * before its blanks are filled, so one tree can be laid out in either language. Tell stores the
 * tree in the difference together with its English text. DifferenceText later lays the stored tree
 * out again and puts the track and tick in front.
 */
#include "difference_text.h"

#include <cstdio>

#include "sound_model.h"

// format must not be null: LaidOut takes a null format as the sign of a literal and would drop the
// arguments.
DifferenceWords Words(const char* format, std::vector<DifferenceWords> arguments)
{
    DifferenceWords words;
    words.format = format;
    words.arguments = std::move(arguments);
    return words;
}

DifferenceWords Number(long long value)
{
    return Literal(std::to_string(value));
}

DifferenceWords Literal(std::string text)
{
    DifferenceWords words;
    words.literal = std::move(text);
    return words;
}

// Sorts by kind first, then channel events by the upper half of the status. The lower half is the
// channel counted from 0, so status 0x93 is told as a note-on of channel 4.
DifferenceWords DescribeEvent(const MidiEvent& event, Article article)
{
    const bool a = article == Article::Indefinite;
    const int channel = (event.status & 0x0F) + 1;
    switch (event.kind) {
    case EventKind::Meta: {
        char type[8];
        std::snprintf(type, sizeof type, "0x%02X", event.d1);
        return Words(a ? N_("a meta event of type %s with %s data bytes")
                       : N_("meta event of type %s with %s data bytes"),
                     {Literal(type), Number(event.length)});
    }
    case EventKind::SysEx:
        return Words(a ? N_("a system exclusive message of %s bytes")
                       : N_("system exclusive message of %s bytes"),
                     {Number(event.length)});
    case EventKind::EndOfTrack:
        return Words(a ? N_("an end-of-track event") : N_("end-of-track event"));
    case EventKind::TrackEnd:
        return Words(a ? N_("an end of the track chunk") : N_("end of the track chunk"));
    case EventKind::Unreadable:
        return Words(a ? N_("a stretch of bytes that cannot be read as events")
                       : N_("stretch of bytes that cannot be read as events"));
    case EventKind::Broken:
        return Words(a ? N_("a damaged event") : N_("damaged event"));
    // Odd channel events are worded like sound ones, with their data bytes of 0x80 or more given
    // as they stand.
    case EventKind::Channel:
    case EventKind::OddChannel:
        break;
    }
    switch (event.status >> 4) {
    case 0x8:
        break;
    case 0x9:
        // A note-on at velocity 0 releases the key, so it leaves the switch and is told as a
        // note-off below.
        if (event.d2 == 0) break;
        return Words(a ? N_("a note-on of key %s at velocity %s on channel %s")
                       : N_("note-on of key %s at velocity %s on channel %s"),
                     {Number(event.d1), Number(event.d2), Number(channel)});
    case 0xA:
        return Words(a ? N_("a key pressure of %s on key %s of channel %s")
                       : N_("key pressure of %s on key %s of channel %s"),
                     {Number(event.d2), Number(event.d1), Number(channel)});
    case 0xB:
        return Words(a ? N_("a control change of controller %s to %s on channel %s")
                       : N_("control change of controller %s to %s on channel %s"),
                     {Number(event.d1), Number(event.d2), Number(channel)});
    case 0xC:
        return Words(a ? N_("a program change to %s on channel %s")
                       : N_("program change to %s on channel %s"),
                     {Number(event.d1), Number(channel)});
    case 0xD:
        return Words(a ? N_("a channel pressure of %s on channel %s")
                       : N_("channel pressure of %s on channel %s"),
                     {Number(event.d1), Number(channel)});
    // Of the channel statuses only 0xE is left here. d1 holds the low seven bits and d2 the high
    // seven: d1 = 0 and d2 = 64 give 8192, the centre.
    default:
        return Words(a ? N_("a pitch bend to %s on channel %s")
                       : N_("pitch bend to %s on channel %s"),
                     {Number(event.d1 | event.d2 << 7), Number(channel)});
    }
    return Words(a ? N_("a note-off of key %s on channel %s")
                   : N_("note-off of key %s on channel %s"),
                 {Number(event.d1), Number(channel)});
}

DifferenceWords DescribeHoldingEntry(int entry)
{
    return entry == PitchBendEntry ? Words(N_("the pitch bend"))
                                   : Words(N_("controller %s"), {Number(entry)});
}

namespace {

// format with its blanks filled: %s takes the arguments in turn, %N$s the Nth, %% is a percent
// sign. A blank without its argument is left out.
std::string Filled(const char* format, const std::vector<std::string>& arguments)
{
    std::string text;
    size_t next = 0;
    for (const char* c = format; *c != '\0'; ++c) {
        if (*c != '%') {
            text += *c;
            continue;
        }
        if (c[1] == '%') {
            text += '%';
            ++c;
            continue;
        }
        // The turn is counted before the form of the blank is known, and a numbered blank counts
        // too, so a format should keep to one form.
        size_t index = next++;
        const char* d = c + 1;
        size_t number = 0;
        while (*d >= '0' && *d <= '9') number = number * 10 + static_cast<size_t>(*d++ - '0');
        // In "%2$s", d stops at the '$' with number 2, so index becomes 1 and c moves to the 's',
        // which the loop then steps past. Number 0 is refused, as subtracting 1 from it would wrap
        // around.
        if (*d == '$' && number > 0 && d[1] == 's') {
            index = number - 1;
            c = d + 1;
        } else if (c[1] == 's') {
            ++c;
        } else {
            text += *c;  // not a blank of these texts
            continue;
        }
        // The argument is appended without being scanned, so a percent sign inside it stays as it
        // is.
        if (index < arguments.size()) text += arguments[index];
    }
    return text;
}

// The first letter of an English sentence is a capital; the pieces of one are not.
std::string Capitalized(std::string text)
{
    // Only the letters a to z are changed, so a translation that begins with a multi-byte UTF-8
    // letter keeps its bytes intact.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

}  // namespace

// Without translate the English formats themselves are filled.
std::string LaidOut(const DifferenceWords& words, TranslateText translate)
{
    if (words.format == nullptr) return words.literal;
    std::vector<std::string> arguments;
    arguments.reserve(words.arguments.size());
    for (const DifferenceWords& argument : words.arguments)
        arguments.push_back(LaidOut(argument, translate));
    std::string text =
        Filled(translate != nullptr ? translate(words.format) : words.format, arguments);
    return words.sentence ? Capitalized(std::move(text)) : text;
}

// The English text must be laid out first, since the move then takes the words away.
void Tell(VerifyDifference& difference, DifferenceWords words)
{
    difference.what = LaidOut(words);
    difference.words = std::move(words);
}

// The inner words are laid out first and wrapped as a literal, so the outer format takes them as
// finished text and they are not translated twice. A negative tick leaves only the track in front;
// a negative track leaves out both.
std::string DifferenceText(const VerifyDifference& difference, TranslateText translate)
{
    const DifferenceWords what = Literal(LaidOut(difference.words, translate));
    if (difference.track >= 0 && difference.tick >= 0)
        return LaidOut(Words(N_("track %s, tick %s: %s"),
                             {Number(difference.track), Number(difference.tick), what}),
                       translate);
    if (difference.track >= 0)
        return LaidOut(Words(N_("track %s: %s"), {Number(difference.track), what}), translate);
    return what.literal;
}
