#include "parallel_run.h"

#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform.h"

namespace {

// A file's result, handed from the thread that converted it to the one that tells it.
struct Slot {
    std::optional<FileResult> result;
    std::atomic<bool> ready = false;
};

constexpr size_t NoFile = std::numeric_limits<size_t>::max();
constexpr size_t AnyFile = NoFile - 1;

}  // namespace

void ConvertInThreads(const std::vector<FileToConvert>& files, const BatchPlan& plan, int threads,
                      const std::function<void(const FileResult&)>& done)
{
    std::vector<Slot> slots(files.size());
    std::vector<size_t> queue;
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].convert) {
            queue.push_back(i);
        } else {
            slots[i].result = ConvertOne(files[i], plan);  // a problem: nothing to convert
            slots[i].ready = true;
        }
    }

    // The threads take the files in order and never wait for each other nor for this thread,
    // which is woken only for the result it waits for (or, when it waits for the end, for
    // any), so that a busy machine that keeps it from a processor holds up no conversion.
    std::atomic<size_t> nextQueued = 0;
    std::atomic<int> received = 0;
    std::atomic<size_t> waitingFor = NoFile;
    std::mutex guard;  // over working, and the waiting of this thread
    std::condition_variable resultCame;
    int working = 0;
    auto work = [&] {
        Terminal.background = true;
        // Once the run is asked to stop, no thread takes another file.
        while (OsInterruptSignal == 0) {
            size_t taken = nextQueued.fetch_add(1);
            if (taken >= queue.size()) break;
            size_t index = queue[taken];
            FileResult result = ConvertOne(files[index], plan);
            // Asked to stop, a thread still tells of a file it was done with; a file the stop
            // cut short has no account.
            if (OsInterruptSignal != 0 && !result.deferred && !StandsWhenStopped(result)) {
                result = FileResult();
                result.deferred = true;
            }
            slots[index].result = std::move(result);
            slots[index].ready = true;
            ++received;
            size_t awaited = waitingFor;
            if (awaited == index || awaited == AnyFile) {
                std::lock_guard<std::mutex> lock(guard);
                resultCame.notify_one();
            }
        }
        std::lock_guard<std::mutex> lock(guard);
        --working;
        resultCame.notify_one();
    };
    std::vector<std::thread> pool;
    for (int n = 0; n < threads; ++n) {
        try {
            std::lock_guard<std::mutex> lock(guard);
            pool.emplace_back(work);
            ++working;
        } catch (const std::system_error&) {
            break;  // the threads made so far do the work; with none, this thread does it below
        }
    }

    // The results are told as they come, in the order of the files. A file left for a
    // question holds back the ones after it, which keep their order.
    size_t nextShown = 0;
    auto toldNext = [&] {
        return nextShown < files.size() && slots[nextShown].ready &&
               !slots[nextShown].result->deferred;
    };
    for (;;) {
        for (; toldNext(); ++nextShown) done(*slots[nextShown].result);
        int seen = received;
        ShowBatchProgress(seen, static_cast<int>(queue.size()));
        std::unique_lock<std::mutex> lock(guard);
        if (working == 0) break;
        // Past a file left for later, every result moves the progress bar on.
        bool heldBack = nextShown < files.size() && slots[nextShown].ready;
        waitingFor = heldBack ? AnyFile : nextShown;
        resultCame.wait(
            lock, [&] { return working == 0 || toldNext() || (heldBack && received != seen); });
        waitingFor = NoFile;
    }
    for (std::thread& thread : pool) thread.join();

    // Every file that no thread took is done here too.
    for (size_t i = nextQueued < queue.size() ? nextQueued.load() : queue.size(); i < queue.size();
         ++i) {
        slots[queue[i]].result = FileResult();
        slots[queue[i]].result->deferred = true;
    }
    for (; nextShown < files.size(); ++nextShown) {
        // Once the run is stopped nothing more is done, and only what was done is told.
        const FileResult& given = *slots[nextShown].result;
        FileResult result = !given.deferred ? given
                            : OsInterruptSignal == 0
                                ? ConvertOne(files[nextShown], plan, nullptr, &given)
                                : WhatStandsOf(files[nextShown], plan, given);
        if (OsInterruptSignal == 0 || StandsWhenStopped(result)) done(result);
    }
}
