#include "strict_smf_reader.h"

namespace {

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
    bool Append(uint32_t count, std::vector<uint8_t>& to)
    {
        if (count > end - position) return false;
        to.insert(to.end(), data + position, data + position + count);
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
        ReadEvent event{tick, {}};
        if (first == 0xFF) {
            uint8_t type;
            uint32_t length;
            if (!track.Byte(type) || type >= 0x80 || !track.Vlq(length)) return false;
            event.bytes = {first, type};
            if (!track.Append(length, event.bytes)) return false;
            runningStatus = 0;
            events.push_back(std::move(event));
            if (type == 0x2F) return length == 0 && track.position == track.end;
            continue;
        }
        if (first == 0xF0 || first == 0xF7) {
            uint32_t length;
            if (!track.Vlq(length)) return false;
            event.bytes = {first};
            if (!track.Append(length, event.bytes)) return false;
            runningStatus = 0;
            events.push_back(std::move(event));
            continue;
        }
        uint8_t status = first;
        int dataLeft;
        if (first < 0x80) {
            if (runningStatus == 0) return false;
            status = runningStatus;
            event.bytes = {status, first};
            dataLeft = DataBytesOf(status) - 1;
        } else {
            if (first >= 0xF0) return false;
            event.bytes = {status};
            dataLeft = DataBytesOf(status);
        }
        for (; dataLeft > 0; --dataLeft) {
            uint8_t b;
            if (!track.Byte(b) || b >= 0x80) return false;
            event.bytes.push_back(b);
        }
        runningStatus = status;
        events.push_back(std::move(event));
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
        file.position = track.end;
    }
    return file.position == size;
}
