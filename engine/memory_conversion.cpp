// Both passes from bytes in memory to bytes in memory, for callers that hold a file's bytes
// already (the library, its bindings): no file is opened, no scratch file made, nothing synced.
#include "engine.h"
#include "engine_state.h"
#include "smf_stream.h"

namespace {

// The passes name no file when they fail on memory.
constexpr char InMemory[] = "";

// Sets the streams of a pass on memory, and leaves them on files again however it ends.
struct MemoryStreams {
    MemoryStreams(EngineState& e, const unsigned char* bytes, size_t size,
                  std::vector<unsigned char>* out, bool inPlace)
        : e(e)
    {
        // Empty memory is still memory, not a file.
        static const unsigned char NoBytes = 0;
        e.Source.memory = bytes != nullptr ? bytes : &NoBytes;
        e.Source.memorySize = size;
        e.Target.memory = out;
        e.Target.overwrites = inPlace ? &e.Source : nullptr;
    }
    ~MemoryStreams()
    {
        e.Source.memory = nullptr;
        e.Source.memorySize = 0;
        std::vector<unsigned char>().swap(e.Source.unreadRest);
        e.Target.memory = nullptr;
        e.Target.overwrites = nullptr;
    }
    EngineState& e;
};

}  // namespace

// The intermediate file is the result's buffer, which the compact pass then shortens in place:
// the conversion holds the input, the result and the passes' fixed buffers, nothing more.
int16_t ConvertInMemory(EngineState& e, const unsigned char* source, size_t size,
                        std::vector<unsigned char>* result, const char* sourceName)
{
    int16_t outcome;
    {
        MemoryStreams streams(e, source, size, result, false);
        outcome = RunFilterPass(e, sourceName, InMemory);
    }
    if (outcome != ResultSuccess) return outcome;
    MemoryStreams streams(e, result->data(), result->size(), result, true);
    return RunCompactPass(e, InMemory, InMemory);
}
