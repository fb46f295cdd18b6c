// Both passes from bytes in memory to bytes in memory, for callers that hold a file's bytes
// already (the library, its bindings): no file is opened, no scratch file made, nothing synced.
#include "engine.h"
#include "engine_state.h"
#include "smf_stream.h"

namespace {

// The passes name no file when they fail on memory.
constexpr char InMemory[] = "";

// Leaves both streams on files again however the passes end.
struct MemoryStreams {
    MemoryStreams(EngineState& e, const unsigned char* bytes, size_t size,
                  std::vector<unsigned char>* out)
        : e(e)
    {
        Set(bytes, size, out);
    }
    ~MemoryStreams() { Set(nullptr, 0, nullptr); }
    void Set(const unsigned char* bytes, size_t size, std::vector<unsigned char>* out)
    {
        // Empty memory is still memory, not a file.
        static const unsigned char NoBytes = 0;
        e.Source.memory = bytes != nullptr || out == nullptr ? bytes : &NoBytes;
        e.Source.memorySize = size;
        e.Target.memory = out;
    }
    EngineState& e;
};

}  // namespace

int16_t ConvertInMemory(EngineState& e, const unsigned char* source, size_t size,
                        std::vector<unsigned char>* result)
{
    std::vector<unsigned char> intermediate;
    int16_t outcome;
    {
        MemoryStreams streams(e, source, size, &intermediate);
        outcome = RunFilterPass(e, InMemory, InMemory);
    }
    if (outcome != ResultSuccess) return outcome;
    MemoryStreams streams(e, intermediate.data(), intermediate.size(), result);
    return RunCompactPass(e, InMemory, InMemory);
}
