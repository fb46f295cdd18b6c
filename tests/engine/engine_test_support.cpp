/*
 * Turns byte lists into MIDI files, sends them through the two passes and cuts track data back out
 * for comparison. Event bytes are wrapped as chunks behind a header, written to a scratch
 * directory, and handed from the filter pass to the compact pass through an intermediate file.
 * Both passes work on one engine state that outlives each test, so a test has to set its rules
 * before it converts.
 */
#include "engine_test_support.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

Bytes Concat(std::initializer_list<Bytes> parts)
{
    size_t size = 0;
    for (const Bytes& part : parts) size += part.size();
    Bytes all;
    all.reserve(size);
    for (const Bytes& part : parts)
        for (uint8_t b : part) all.push_back(b);
    return all;
}

// The count is stored high byte first and keeps only its low 16 bits: 258 tracks become 01 02.
Bytes HeaderChunk(int trackCount)
{
    return {'M',
            'T',
            'h',
            'd',
            0,
            0,
            0,
            6,
            0,
            1,
            static_cast<uint8_t>(trackCount >> 8),
            static_cast<uint8_t>(trackCount),
            0x01,
            0xE0};
}

Bytes TrackChunk(const Bytes& data)
{
    size_t n = data.size();
    return Concat(
        {{'M', 'T', 'r', 'k', static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
          static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)},
         data});
}

Bytes Smf(const std::vector<Bytes>& tracks)
{
    Bytes file = HeaderChunk(static_cast<int>(tracks.size()));
    for (const Bytes& track : tracks) file = Concat({file, TrackChunk(track)});
    return file;
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    // Built from a pair of iterators, the string keeps zero bytes, where a C string would end at
    // the first.
    WriteBytes(path, std::string(bytes.begin(), bytes.end()));
}

Bytes ReadFile(const std::string& path)
{
    std::string bytes = ReadBytes(path);
    return Bytes(bytes.begin(), bytes.end());
}

EngineState& TestEngine()
{
    // Created on the first call and never deleted, so the reference stays valid even while other
    // static objects are destroyed at exit.
    static EngineState* const engine = new EngineState;
    return *engine;
}

// In the options and the row, 0 turns a rule on and -1 turns it off; mac is the other way round,
// -1 to skip the header. Rules do not add up over calls, as each call starts from everything off.
void SetRules(std::initializer_list<const char*> rulesOn)
{
    TrackOptionRow row = {-1, -1, -1, -1, -1, -1};
    TestEngine().Options.mac = 0;
    TestEngine().Options.deltext = -1;
    TestEngine().Options.useuex = -1;
    TestEngine().Options.dellyrics = -1;
    TestEngine().Options.rscc = -1;
    TestEngine().Options.releaseMilliseconds = DefaultReleaseMilliseconds;
    for (const char* rule : rulesOn) {
        std::string name = rule;
        if (name == "delcp")
            row.delcp = 0;
        else if (name == "delkp")
            row.delkp = 0;
        else if (name == "p")
            row.p = 0;
        else if (name == "delmulti")
            row.delmulti = 0;
        else if (name == "innoteoff")
            row.innoteoff = 0;
        else if (name == "delnoteoff")
            row.delnoteoff = 0;
        else if (name == "deltext")
            TestEngine().Options.deltext = 0;
        else if (name == "useuex")
            TestEngine().Options.useuex = 0;
        else if (name == "dellyrics")
            TestEngine().Options.dellyrics = 0;
        else if (name == "rscc")
            TestEngine().Options.rscc = 0;
        else if (name == "mac")
            TestEngine().Options.mac = -1;
        else
            throw std::invalid_argument("unknown rule " + name);
    }
    // The row reaches the engine only here, so this has to follow the loop; an unknown name throws
    // before it and leaves the table as it was.
    FillTrackOptionTable(TestEngine().Options, row);
}

PassResults Convert(const Bytes& source)
{
    ScratchDir scratch;
    WriteFile((scratch / "source.mid"), source);
    PassResults results;
    results.filterResult = RunFilterPass(TestEngine(), (scratch / "source.mid").c_str(),
                                         (scratch / "between").c_str());
    // Read before the result is checked, so a caller also gets the intermediate of a failed filter
    // pass. In that case compactResult keeps its initial 0 and output stays empty.
    results.intermediate = ReadFile((scratch / "between"));
    if (results.filterResult != ResultSuccess) return results;
    results.compactResult = RunCompactPass(TestEngine(), (scratch / "between").c_str(),
                                           (scratch / "result.mid").c_str());
    results.output = ReadFile((scratch / "result.mid"));
    return results;
}

Bytes FirstTrackData(const Bytes& smf)
{
    // The data starts at 22, after 14 header bytes and the 8 bytes of chunk name and length. The
    // length is not read: everything up to the end of the file is returned, later chunks included.
    if (smf.size() < 22) return {};
    return Bytes(smf.begin() + 22, smf.end());
}

const Bytes EndOfTrackEvent = {0x00, 0xFF, 0x2F, 0x00};

Bytes FilteredTrack(const Bytes& track)
{
    return FirstTrackData(Convert(Smf({track})).intermediate);
}

Bytes ConvertedTrack(const Bytes& track)
{
    return FirstTrackData(Convert(Smf({track})).output);
}

std::vector<Bytes> TrackChunksOf(const Bytes& smf)
{
    std::vector<Bytes> tracks;
    if (smf.size() < 14) return {};
    size_t at = 14;
    while (at < smf.size()) {
        if (smf.size() - at < 8 || memcmp(&smf[at], "MTrk", 4) != 0) return {};
        size_t length = (size_t{smf[at + 4]} << 24) | (size_t{smf[at + 5]} << 16) |
                        (size_t{smf[at + 6]} << 8) | smf[at + 7];
        // Compared by subtraction, which cannot wrap because at least 8 bytes are known to remain;
        // a length beyond the end gives an empty result.
        if (smf.size() - at - 8 < length) return {};
        tracks.emplace_back(smf.begin() + static_cast<long>(at + 8),
                            smf.begin() + static_cast<long>(at + 8 + length));
        at += 8 + length;
    }
    return tracks;
}
