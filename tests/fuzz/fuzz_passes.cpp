// libFuzzer target: runs both passes over arbitrary bytes with arbitrary rule switches.
//
// Input layout: two bytes of switches, then the file the passes read.
//   byte 0, bits 0-5: delcp, delkp, p, delmulti, innoteoff, delnoteoff
//   byte 0, bit 6:    skip a MacBinary header
//   byte 0, bit 7:    deltext
//   byte 1, bit 0:    useuex
//   byte 1, bit 1:    odd-numbered tracks get the opposite track switches
//   byte 1, bit 2:    the rest is track events, not a file (see AssembleTracks)
//   byte 1, bit 3:    the rest is repeated until it is longer than the passes' read buffer, so
//                     that events come to lie across its edges
// A set bit switches the rule on.
//
// Whatever the bytes, a conversion must end with a known result, name the right file when
// it is not an SMF, write files of bounded size, account for every byte it saved, and write a
// result that it accepts again. No pass may read, seek or write more than a few times the size
// of its input: the file calls are counted as the pass makes them, so a pass that would go
// round for ever is stopped and its input saved. When the file is one that every player reads
// the same way, the result must be one too, with the same tracks lasting as long, the same
// notes starting at the same times and the same non-text meta events; with every rule off it
// must hold exactly the same events.
#include "engine.h"
#include "engine_state.h"
#include "strict_smf_reader.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The one conversion this program runs at a time.
EngineState& Engine = *new EngineState;

std::filesystem::path scratch;
std::string sourcePath, intermediatePath, resultPath, againPath;

[[noreturn]] void Fail(const char* what, long long detail);

// What one pass may do with an input of size bytes: read it a few times over, seek about as often
// as it has bytes, write what the size bounds allow; a small constant on top of each.
struct CallBudget {
    long long bytesRead = 0, seeks = 0, bytesWritten = 0;
    long long maxRead = 0, maxSeeks = 0, maxWritten = 0;

    void Start(long long size)
    {
        *this = CallBudget{};
        maxRead = 4 * size + (4 << 20);
        maxSeeks = size + 1024;
        maxWritten = 4 * size + (1 << 20);
    }
};

CallBudget Budget;

size_t BudgetedRead(void* buffer, size_t size, size_t count, FILE* file)
{
    const size_t got = DefaultEngineFiles.read(buffer, size, count, file);
    Budget.bytesRead += static_cast<long long>(got * size);
    if (Budget.bytesRead > Budget.maxRead)
        Fail("a pass read far more than its input", Budget.bytesRead);
    return got;
}

size_t BudgetedWrite(const void* buffer, size_t size, size_t count, FILE* file)
{
    Budget.bytesWritten += static_cast<long long>(size * count);
    if (Budget.bytesWritten > Budget.maxWritten)
        Fail("a pass wrote far more than its input", Budget.bytesWritten);
    return DefaultEngineFiles.write(buffer, size, count, file);
}

int BudgetedSeek(FILE* file, int64_t offset, int whence)
{
    if (++Budget.seeks > Budget.maxSeeks)
        Fail("a pass sought far more than its input", Budget.seeks);
    return DefaultEngineFiles.seek(file, offset, whence);
}

void RemoveScratch()
{
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
}

void Fail(const char* what, long long detail)
{
    std::fprintf(stderr, "fuzz_passes: %s (%lld)\n", what, detail);
    std::abort();
}

int16_t RuleWord(unsigned bits, int bit)
{
    return (bits >> bit) & 1 ? 0 : -1;
}

TrackOptionRow TrackRow(unsigned bits)
{
    return {RuleWord(bits, 0), RuleWord(bits, 1), RuleWord(bits, 2),
            RuleWord(bits, 3), RuleWord(bits, 4), RuleWord(bits, 5)};
}

void SetOptions(uint8_t first, uint8_t second)
{
    FillTrackOptionTable(Engine.Options, TrackRow(first));
    if (second & 2) {
        for (int track = 1; track < TrackOptionRowCount; track += 2) {
            Engine.Options.TrackOptionTable[track] = TrackRow(~first);
        }
    }
    Engine.Options.mac = (first & 0x40) ? -1 : 0;
    Engine.Options.deltext = RuleWord(first, 7);
    Engine.Options.useuex = RuleWord(second, 0);
    Engine.Options.rscc = RuleWord(second, 4);
}

// Turns event bytes into a format-1 file: every end-of-track event (00 FF 2F 00) closes a
// track, and a last track without one gets one. Mutated chunk lengths almost never fit their
// tracks, so without this the fuzzer would hardly ever hand the passes a well-formed file.
std::vector<uint8_t> AssembleTracks(const uint8_t* events, size_t size)
{
    static const uint8_t endOfTrack[] = {0x00, 0xFF, 0x2F, 0x00};
    // Where each track's events begin and end.
    std::vector<std::pair<const uint8_t*, const uint8_t*>> spans;
    const uint8_t* const end = events + size;
    for (const uint8_t* at = events;;) {
        const uint8_t* found = std::search(at, end, endOfTrack, endOfTrack + 4);
        if (found == end || found + 4 == end) {
            spans.emplace_back(at, end);
            break;
        }
        spans.emplace_back(at, found + 4);
        at = found + 4;
    }
    const auto& [lastStart, lastEnd] = spans.back();
    const bool lastEnds = lastEnd - lastStart >= 4 && std::equal(lastEnd - 4, lastEnd, endOfTrack);
    auto putBigEndian = [](std::vector<uint8_t>& out, uint32_t value, int bytes) {
        for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(value >> shift));
    };
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd'};
    putBigEndian(file, 6, 4);
    putBigEndian(file, 1, 2);
    putBigEndian(file, static_cast<uint32_t>(spans.size()), 2);
    putBigEndian(file, 480, 2);
    file.reserve(file.size() + size + 8 * spans.size() + 4);
    for (const auto& [start, stop] : spans) {
        const bool last = start == lastStart;
        const size_t length = static_cast<size_t>(stop - start) + (last && !lastEnds ? 4 : 0);
        file.insert(file.end(), {'M', 'T', 'r', 'k'});
        putBigEndian(file, static_cast<uint32_t>(length), 4);
        file.insert(file.end(), start, stop);
        if (last && !lastEnds) file.insert(file.end(), endOfTrack, endOfTrack + 4);
    }
    return file;
}

long long FileSize(const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<long long>(size);
}

// The filter pass never writes more than three bytes for a byte it reads. A deleted event of
// two bytes or more (a delta time and at least one data byte) becomes its delta time and a
// three-byte marker, and the event after it may get its status byte back. A note-off that the
// pedal holds back, three bytes at least, becomes a four-byte marker now and a four-byte
// note-on of velocity 0 at the release; a key struck again while held gets three bytes more.
// The 64 KiB covers the releases written at the end of a track.
long long SizeBound(long long sourceSize)
{
    return 3 * sourceSize + 64 * 1024;
}

bool EveryRuleOff()
{
    for (const TrackOptionRow& row : Engine.Options.TrackOptionTable) {
        if (row.delcp == 0 || row.delkp == 0 || row.p == 0 || row.delmulti == 0 ||
            row.innoteoff == 0 || row.delnoteoff == 0) {
            return false;
        }
    }
    return Engine.Options.deltext != 0 && Engine.Options.useuex != 0;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
    const long long size = FileSize(path);
    std::vector<uint8_t> bytes(size > 0 ? static_cast<size_t>(size) : 0);
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr || std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        Fail("cannot read a file the passes wrote", size);
    }
    std::fclose(file);
    return bytes;
}

bool IsNoteStart(const ReadEvent& event)
{
    return (event.status & 0xF0) == 0x90 && event.data[1] != 0;
}

// Meta events other than texts (types 1 to 15), which no rule may touch. An empty
// sequencer-specific event is left out: the compact pass adds those to carry a delta time
// longer than a file can hold.
bool IsKeptMeta(const ReadEvent& event)
{
    bool carrier = event.type == 0x7F && event.size == 0;
    return event.status == 0xFF && (event.type == 0 || event.type > 15) && !carrier;
}

std::vector<ReadEvent> Select(const ReadTrack& track, bool (*wanted)(const ReadEvent&))
{
    std::vector<ReadEvent> selected;
    for (const ReadEvent& event : track) {
        if (wanted(event)) selected.push_back(event);
    }
    return selected;
}

void CompareWithSource(const std::vector<ReadTrack>& source)
{
    std::vector<ReadTrack> result;
    const std::vector<uint8_t> bytes = ReadWholeFile(resultPath);
    if (!ReadStrictSmf(bytes.data(), bytes.size(), result)) {
        Fail("a well-formed file was converted into a damaged one",
             static_cast<long long>(bytes.size()));
    }
    if (result.size() != source.size()) {
        Fail("the number of tracks changed", static_cast<long long>(result.size()));
    }
    const bool unchanged = EveryRuleOff();
    for (size_t n = 0; n < source.size(); ++n) {
        const long long track = static_cast<long long>(n);
        if (source[n].back().tick != result[n].back().tick) {
            Fail("a track's length in ticks changed", track);
        }
        if (Select(source[n], IsNoteStart) != Select(result[n], IsNoteStart)) {
            Fail("notes start at other times, keys or velocities", track);
        }
        if (Select(source[n], IsKeptMeta) != Select(result[n], IsKeptMeta)) {
            Fail("tempo or another non-text meta event changed", track);
        }
        if (unchanged && source[n] != result[n]) {
            Fail("with every rule off an event changed", track);
        }
    }
}

// The last conversion's account is the one given, kind by kind.
void RequireAccount(const ConversionReport& expected, const char* otherwise)
{
    for (int kind = 0; kind < SavingKindCount; ++kind) {
        if (Engine.Report.kinds[kind].bytes != expected.kinds[kind].bytes ||
            Engine.Report.kinds[kind].events != expected.kinds[kind].events)
            Fail(otherwise, kind);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The bytes of the paths are compared and scanned in each run, and what the code does with
    // them steers the fuzzer: a folder named at random would make two runs of one seed differ.
    // So the passes reach the scratch folder through a descriptor of a fixed number, by paths
    // that are the same in every run and still private to this process.
    if (const char* fixed = std::getenv("VELKOR_FUZZ_SCRATCH"); fixed && *fixed) {
        scratch = fixed;
        std::error_code error;
        std::filesystem::create_directories(scratch, error);
        if (error) Fail("cannot create the scratch folder", 0);
    } else {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/velkor-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) Fail("cannot create a scratch folder", 0);
        scratch = pattern;
    }
    Engine.EngineFiles.read = BudgetedRead;
    Engine.EngineFiles.write = BudgetedWrite;
    Engine.EngineFiles.seek = BudgetedSeek;
    constexpr int ScratchDescriptor = 250;
    const int folder = open(scratch.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || dup2(folder, ScratchDescriptor) != ScratchDescriptor)
        Fail("cannot open the scratch folder", 0);
    close(folder);
    const std::string reached = "/proc/self/fd/" + std::to_string(ScratchDescriptor) + "/";
    sourcePath = reached + "source.mid";
    intermediatePath = reached + "intermediate.mid";
    resultPath = reached + "result.mid";
    againPath = reached + "again.mid";
    std::atexit(RemoveScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t first = size > 0 ? data[0] : 0;
    const uint8_t second = size > 1 ? data[1] : 0;
    const size_t skipped = size < 2 ? size : 2;
    std::vector<uint8_t> assembled;
    const uint8_t* file = data + skipped;
    size_t fileSize = size - skipped;
    std::vector<uint8_t> repeated;
    if ((second & 8) && fileSize > 0) {
        constexpr size_t LongerThanTheReadBuffer = 72 * 1024;
        while (repeated.size() < LongerThanTheReadBuffer)
            repeated.insert(repeated.end(), file, file + fileSize);
        file = repeated.data();
        fileSize = repeated.size();
    }
    if (second & 4) {
        assembled = AssembleTracks(file, fileSize);
        file = assembled.data();
        fileSize = assembled.size();
    }
    FILE* sourceFile = std::fopen(sourcePath.c_str(), "wb");
    if (!sourceFile || std::fwrite(file, 1, fileSize, sourceFile) != fileSize ||
        std::fclose(sourceFile) != 0) {
        Fail("cannot write the source file", static_cast<long long>(fileSize));
    }
    std::remove(intermediatePath.c_str());
    std::remove(resultPath.c_str());
    const long long bound = SizeBound(static_cast<long long>(fileSize));
    // A first byte other than "M" means a MacBinary header of 128 bytes, which the result loses.
    const size_t smfStart = fileSize > 0 && file[0] != 'M' ? 128 : 0;
    std::vector<ReadTrack> source;
    const bool wellFormed =
        fileSize > smfStart && ReadStrictSmf(file + smfStart, fileSize - smfStart, source);

    SetOptions(first, second);
    Budget.Start(static_cast<long long>(fileSize));
    const int16_t filtered = RunFilterPass(Engine, sourcePath.c_str(), intermediatePath.c_str());
    if (filtered != ResultSuccess && filtered != ResultNotSmf) {
        Fail("the filter pass gave a result other than success or not-an-SMF", filtered);
    }
    if (filtered != ResultSuccess) {
        if (sourcePath != Engine.FailedPath) {
            Fail("a file that is not an SMF is reported under another name", filtered);
        }
        std::vector<unsigned char> inMemory;
        if (ConvertInMemory(Engine, file, fileSize, &inMemory) != filtered) {
            Fail("a conversion in memory judged the file otherwise than on disk", filtered);
        }
        return 0;
    }
    if (FileSize(intermediatePath) > bound) {
        Fail("the intermediate file outgrew its bound", FileSize(intermediatePath));
    }

    Budget.Start(FileSize(intermediatePath));
    const int16_t compacted = RunCompactPass(Engine, intermediatePath.c_str(), resultPath.c_str());
    if (compacted != ResultSuccess) {
        Fail("the compact pass rejected the filter pass's own file", compacted);
    }
    // Removing markers never adds a byte, except where empty sequencer-specific events have to
    // carry a delta time longer than a file can hold (from huge or overlong delta times): each
    // such carrier is at most eight bytes with what it costs the event after it (counted here as
    // the bytes FF 7F 00, which may also stand elsewhere and only loosen the bound).
    const long long resultSize = FileSize(resultPath);
    const std::vector<uint8_t> result = ReadWholeFile(resultPath);
    long long carriers = 0;
    for (size_t i = 0; i + 2 < result.size(); ++i) {
        carriers += result[i] == 0xFF && result[i + 1] == 0x7F && result[i + 2] == 0x00;
    }
    if (resultSize < 0 || resultSize > FileSize(intermediatePath) + 8 * carriers) {
        Fail("the result is missing or larger than the intermediate file", resultSize);
    }

    // Every byte saved (or added) is accounted for under one kind or another.
    long long accounted = 0;
    for (const Saving& saving : Engine.Report.kinds) accounted += saving.bytes;
    if (accounted != static_cast<long long>(fileSize) - resultSize) {
        for (int kind = 0; kind < SavingKindCount; ++kind) {
            std::fprintf(stderr, "fuzz_passes: %s %lld bytes, %lld events\n", SavingKindNames[kind],
                         static_cast<long long>(Engine.Report.kinds[kind].bytes),
                         static_cast<long long>(Engine.Report.kinds[kind].events));
        }
        Fail("the account of the savings does not add up",
             accounted - (static_cast<long long>(fileSize) - resultSize));
    }

    // The same conversion from memory to memory, with the result written over the intermediate
    // file in one buffer, gives the same bytes and the same account.
    const ConversionReport onDisk = Engine.Report;
    std::vector<unsigned char> inMemory;
    if (ConvertInMemory(Engine, file, fileSize, &inMemory) != ResultSuccess || inMemory != result) {
        Fail("a conversion in memory gave other bytes than on disk",
             static_cast<long long>(inMemory.size()));
    }
    RequireAccount(onDisk, "a conversion in memory gave another account than on disk");

    // The intermediate file kept in memory, as the program keeps it, and kept there only until
    // it grows past half the source, when it goes to its file: the same bytes and account.
    for (const size_t limit : {size_t{64} << 20, fileSize / 2 + 1}) {
        Engine.IntermediateMemoryLimit = limit;
        Budget.Start(static_cast<long long>(fileSize));
        const bool converted =
            RunFilterPass(Engine, sourcePath.c_str(), intermediatePath.c_str()) == ResultSuccess &&
            RunCompactPass(Engine, intermediatePath.c_str(), resultPath.c_str()) == ResultSuccess;
        Engine.IntermediateMemoryLimit = 0;
        if (!converted || ReadWholeFile(resultPath) != result)
            Fail("the intermediate file in memory gave other bytes than on disk",
                 static_cast<long long>(limit));
        RequireAccount(onDisk, "the intermediate file in memory gave another account than on disk");
    }

    if (wellFormed) {
        CompareWithSource(source);
    }

    // A user may convert a converted file again; it must still be a file we accept.
    Budget.Start(resultSize);
    const int16_t again = RunFilterPass(Engine, resultPath.c_str(), againPath.c_str());
    if (again != ResultSuccess) {
        Fail("the filter pass rejected a converted file", again);
    }
    return 0;
}
