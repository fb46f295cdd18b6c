#include "parallel_run.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform.h"

void ConvertInThreads(const std::vector<FileToConvert>& files, const BatchPlan& plan, int threads,
                      const std::function<void(const FileResult&)>& done)
{
    std::vector<std::optional<FileResult>> results(files.size());
    std::vector<size_t> queue;
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].convert) {
            queue.push_back(i);
        } else {
            results[i] = ConvertOne(files[i], plan);  // a problem: nothing to convert
        }
    }

    // Under guard: the files taken, the results, and the threads still at work.
    std::mutex guard;
    std::condition_variable resultCame;
    size_t nextQueued = 0;
    int received = 0;
    int working = 0;
    auto work = [&] {
        Terminal.background = true;
        std::unique_lock<std::mutex> lock(guard);
        // Once the run is asked to stop, no thread takes another file.
        while (nextQueued < queue.size() && OsInterruptSignal == 0) {
            size_t index = queue[nextQueued++];
            lock.unlock();
            FileResult result = ConvertOne(files[index], plan);
            // Asked to stop, a thread still tells of a file it was done with; a file the stop
            // cut short has no account.
            if (OsInterruptSignal != 0 && !StandsWhenStopped(result)) {
                result = FileResult();
                result.deferred = true;
            }
            lock.lock();
            results[index] = std::move(result);
            ++received;
            resultCame.notify_one();
        }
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
    std::unique_lock<std::mutex> lock(guard);
    for (;;) {
        while (nextShown < files.size() && results[nextShown] && !results[nextShown]->deferred) {
            FileResult result = std::move(*results[nextShown++]);
            lock.unlock();
            done(result);
            lock.lock();
        }
        int shownReceived = received;
        lock.unlock();
        ShowBatchProgress(shownReceived, static_cast<int>(queue.size()));
        lock.lock();
        if (working == 0) break;
        resultCame.wait(lock);
    }
    lock.unlock();
    for (std::thread& thread : pool) thread.join();

    // Every file that no thread took is done here too.
    for (size_t i = nextQueued; i < queue.size(); ++i) {
        results[queue[i]] = FileResult();
        results[queue[i]]->deferred = true;
    }
    for (; nextShown < files.size(); ++nextShown) {
        // Once the run is stopped nothing more is done, and only what was done is told.
        const FileResult& given = *results[nextShown];
        bool redo = given.deferred && OsInterruptSignal == 0;
        FileResult result = redo ? ConvertOne(files[nextShown], plan) : given;
        if (OsInterruptSignal == 0 || StandsWhenStopped(result)) done(result);
    }
}
