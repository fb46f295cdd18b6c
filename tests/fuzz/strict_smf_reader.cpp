/*
 * Splits a MIDI file in memory into tracks of events without copying their bytes. ReadStrictSmf
 * checks the header and cuts out one chunk at a time as a Cursor, and ReadTrackChunk walks that
 * cursor event by event. The caller's buffer must outlive the events. After a false return, tracks
 * may still hold what was read up to that point.
 */
#include "strict_smf_reader.h"

namespace {

// Position never passes end, and both count from the start of the file, even in a cursor over one
// track.
struct Cursor {
    const uint8_t* data;
    size_t position;
    size_t end;

    bool Byte(uint8_t& out)
    {
        if (position >= end) return false;
        out = data[position++];
        return true;
    }
    bool BigEndian(int bytes, uint32_t& out)
    {
        out = 0;
        for (int i = 0; i < bytes; ++i) {
            uint8_t b;
            if (!Byte(b)) return false;
            out = out << 8 | b;
        }
        return true;
    }
    // Stops at the first byte below 0x80: 81 48 gives 1 << 7 | 0x48 = 200. A fourth byte with its
    // high bit set fails.
    bool Vlq(uint32_t& out)
    {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b;
            if (!Byte(b)) return false;
            out = out << 7 | (b & 0x7F);
            if (b < 0x80) return true;
        }
        return false;
    }
    // Takes count bytes as the event's data.
    bool Take(uint32_t count, ReadEvent& event)
    {
        // Compared by subtraction, since position + count could wrap where size_t has 32 bits.
        if (count > end - position) return false;
        event.data = data + position;
        event.size = count;
        position += count;
        return true;
    }
};

int DataBytesOf(uint8_t status)
{
    const int kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

bool ReadTrackChunk(Cursor& track, ReadTrack& events)
{
    uint64_t tick = 0;
    uint8_t runningStatus = 0;
    while (track.position < track.end) {
        uint32_t delta;
        uint8_t first;
        if (!track.Vlq(delta) || !track.Byte(first)) return false;
        tick += delta;
        ReadEvent event{tick, first, 0, nullptr, 0};
        if (first == 0xFF) {
            uint32_t length;
            if (!track.Byte(event.type) || event.type >= 0x80 || !track.Vlq(length)) return false;
            if (!track.Take(length, event)) return false;
            // A data byte in place of the next status must now fail, as there is no status to
            // repeat.
            runningStatus = 0;
            events.push_back(event);
            if (event.type == 0x2F) return length == 0 && track.position == track.end;
            continue;
        }
        if (first == 0xF0 || first == 0xF7) {
            uint32_t length;
            if (!track.Vlq(length) || !track.Take(length, event)) return false;
            runningStatus = 0;
            events.push_back(event);
            continue;
        }
        size_t dataStart = track.position;
        if (first < 0x80) {
            if (runningStatus == 0) return false;
            event.status = runningStatus;
            // The byte already read is the first data byte, so step back for Take to include it:
            // 3C 00 after a 0x90 event is another 0x90 event with both bytes as data.
            --dataStart;
        } else if (first >= 0xF0) {
            return false;
        }
        track.position = dataStart;
        if (!track.Take(static_cast<uint32_t>(DataBytesOf(event.status)), event)) return false;
        // Otherwise the status byte of the next message could be swallowed as data of one cut
        // short.
        for (uint32_t i = 0; i < event.size; ++i) {
            if (event.data[i] >= 0x80) return false;
        }
        runningStatus = event.status;
        events.push_back(event);
    }
    return false;  // no end-of-track event
}

}  // namespace

bool ReadStrictSmf(const uint8_t* data, size_t size, std::vector<ReadTrack>& tracks)
{
    tracks.clear();
    Cursor file{data, 0, size};
    uint32_t id, length, format, count, division;
    if (!file.BigEndian(4, id) || id != 0x4D546864 || !file.BigEndian(4, length) || length != 6 ||
        !file.BigEndian(2, format) || !file.BigEndian(2, count) || !file.BigEndian(2, division) ||
        format > 2) {
        return false;
    }
    for (uint32_t n = 0; n < count; ++n) {
        if (!file.BigEndian(4, id) || id != 0x4D54726B || !file.BigEndian(4, length) ||
            length > size - file.position) {
            return false;
        }
        Cursor track{data, file.position, file.position + length};
        tracks.emplace_back();
        if (!ReadTrackChunk(track, tracks.back())) return false;
        // ReadTrackChunk succeeds only at the end of its chunk, so no byte is passed over here.
        file.position = track.end;
    }
    return file.position == size;
}
