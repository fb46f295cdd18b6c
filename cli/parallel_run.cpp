#include "parallel_run.h"

#include <poll.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <string>

#include "platform.h"
#include "translation.h"

namespace {

// A worker's answer travels as a length and the fields of the result, in this order.
void PutNumber(std::string* out, int64_t value)
{
    out->append(reinterpret_cast<const char*>(&value), sizeof value);
}

void PutText(std::string* out, const std::string& text)
{
    PutNumber(out, static_cast<int64_t>(text.size()));
    out->append(text);
}

struct Reader {
    const std::string& data;
    size_t at = 0;
    bool whole = true;

    int64_t Number()
    {
        int64_t value = 0;
        if (data.size() - at < sizeof value) {
            whole = false;
            return 0;
        }
        memcpy(&value, data.data() + at, sizeof value);
        at += sizeof value;
        return value;
    }
    std::string Text()
    {
        int64_t length = Number();
        if (length < 0 || static_cast<uint64_t>(length) > data.size() - at) {
            whole = false;
            return "";
        }
        std::string text = data.substr(at, static_cast<size_t>(length));
        at += static_cast<size_t>(length);
        return text;
    }
};

std::string Encode(int64_t index, const FileResult& result)
{
    std::string out;
    PutNumber(&out, index);
    PutNumber(&out, result.deferred);
    PutNumber(&out, static_cast<int64_t>(result.reports.size()));
    for (const JobReport& report : result.reports) {
        PutNumber(&out, report.outcome);
        PutText(&out, report.sourcePath);
        PutText(&out, report.member);
        PutText(&out, report.outputPath);
        PutText(&out, report.backupPath);
        PutNumber(&out, report.bytesBefore);
        PutNumber(&out, report.bytesAfter);
        for (const Saving& saving : report.savings.kinds) {
            PutNumber(&out, saving.bytes);
            PutNumber(&out, saving.events);
        }
        PutText(&out, report.difference);
        PutNumber(&out, static_cast<int64_t>(report.removed.channelPressure));
        PutNumber(&out, static_cast<int64_t>(report.removed.keyPressure));
        for (uint64_t count : report.removed.text) PutNumber(&out, static_cast<int64_t>(count));
        PutText(&out, report.message);
        PutText(&out, report.reason);
    }
    PutNumber(&out, static_cast<int64_t>(result.printout.pieces.size()));
    for (const Printout::Piece& piece : result.printout.pieces) {
        PutNumber(&out, piece.toStderr);
        PutText(&out, piece.text);
    }
    return out;
}

bool Decode(const std::string& data, int64_t* index, FileResult* result)
{
    Reader in{data};
    *index = in.Number();
    result->deferred = in.Number() != 0;
    int64_t reports = in.Number();
    for (int64_t i = 0; in.whole && i < reports; ++i) {
        JobReport& report = result->reports.emplace_back();
        report.outcome = static_cast<JobOutcome>(in.Number());
        report.sourcePath = in.Text();
        report.member = in.Text();
        report.outputPath = in.Text();
        report.backupPath = in.Text();
        report.bytesBefore = in.Number();
        report.bytesAfter = in.Number();
        for (Saving& saving : report.savings.kinds) {
            saving.bytes = in.Number();
            saving.events = in.Number();
        }
        report.difference = in.Text();
        report.removed.channelPressure = static_cast<uint64_t>(in.Number());
        report.removed.keyPressure = static_cast<uint64_t>(in.Number());
        for (uint64_t& count : report.removed.text) count = static_cast<uint64_t>(in.Number());
        report.message = in.Text();
        report.reason = in.Text();
    }
    int64_t pieces = in.Number();
    for (int64_t i = 0; in.whole && i < pieces; ++i) {
        bool toStderr = in.Number() != 0;
        result->printout.pieces.push_back({toStderr, in.Text()});
    }
    return in.whole && in.at == data.size();
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        // A worker that has gone makes the write fail, rather than end this process.
        ssize_t written = send(fd, data, size, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR && OsInterruptSignal == 0) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// False at the end of the channel or on an error.
bool ReadAll(int fd, char* data, size_t size)
{
    while (size > 0) {
        ssize_t got = read(fd, data, size);
        if (got < 0 && errno == EINTR && OsInterruptSignal == 0) continue;
        if (got <= 0) return false;
        data += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

bool SendMessage(int fd, const std::string& message)
{
    // In one write: a reader woken by the length alone would wait again for the rest.
    int64_t length = static_cast<int64_t>(message.size());
    std::string framed(reinterpret_cast<const char*>(&length), sizeof length);
    framed += message;
    return WriteAll(fd, framed.data(), framed.size());
}

bool ReceiveMessage(int fd, std::string* message)
{
    int64_t length = 0;
    if (!ReadAll(fd, reinterpret_cast<char*>(&length), sizeof length) || length < 0) return false;
    message->resize(static_cast<size_t>(length));
    return ReadAll(fd, message->data(), message->size());
}

// Files given to a worker ahead of time, so that it never waits for this process between
// files: on a busy machine this process may get a processor only a while after a result came,
// and a small file takes a worker less than that. A worker is given one more only while more
// files are left than there are workers for each file it holds, so that towards the end the
// files go one at a time to whichever worker is free first.
constexpr size_t FilesInFlight = 8;

struct Worker {
    pid_t pid = -1;
    int tasks = -1;             // the parent writes file numbers here
    int results = -1;           // and reads the results here, in the same order
    std::deque<int64_t> given;  // files given and not yet answered
};

// A worker whose parent has died stops at once: nobody would print its results, and files
// given to it ahead of time would go on changing after the user saw the run end. On Linux
// the system tells it with a signal; elsewhere it looks before each file.
void StopWithParent(pid_t parent)
{
#ifdef __linux__
    // The signal that makes it stop between two steps, cleaning up after itself, unless the
    // run was started to ignore it.
    struct sigaction terminate = {};
    bool handled = sigaction(SIGTERM, nullptr, &terminate) == 0 && terminate.sa_handler != SIG_IGN;
    prctl(PR_SET_PDEATHSIG, handled ? SIGTERM : SIGKILL);
#endif
    // The parent may have died before the request was made.
    if (getppid() != parent) _exit(1);
}

// The worker's side: a file number in, its result out, until the parent closes the tasks.
[[noreturn]] void WorkerMain(int number, int tasks, int results, pid_t parent,
                             const std::vector<FileToConvert>& files, const BatchPlan& plan)
{
    StopWithParent(parent);
    Terminal.askLater = Terminal.overwrite == OverwriteAnswer::Ask;
    HideProgressBar();
    // A work directory of its own inside the run's, removed with it in any case.
    std::string own = std::string(WorkDirectory) + "job" + std::to_string(number);
    bool ownDirectory = OsCreateDirectory(own.c_str());
    if (ownDirectory) {
        snprintf(WorkDirectory, sizeof WorkDirectory, "%s%c", own.c_str(), OsPathSeparator);
        WorkDirectoryClaimed = false;
    }
    int64_t index = 0;
    while (ownDirectory && ReadAll(tasks, reinterpret_cast<char*>(&index), sizeof index)) {
        if (index < 0 || static_cast<size_t>(index) >= files.size() || getppid() != parent) break;
        FileResult result = ConvertOne(files[static_cast<size_t>(index)], plan);
        // Asked to stop, it still tells of a file it was done with, and takes no other.
        bool stopped = OsInterruptSignal != 0;
        if (stopped && !StandsWhenStopped(result)) break;
        if (!SendMessage(results, Encode(index, result)) || stopped) break;
    }
    if (ownDirectory) OsRemoveDirectoryTree(own.c_str());
    _exit(0);
}

bool StartWorker(int number, std::vector<Worker>* pool, const std::vector<FileToConvert>& files,
                 const BatchPlan& plan)
{
    int tasks[2], results[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, tasks) != 0) return false;
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, results) != 0) {
        close(tasks[0]);
        close(tasks[1]);
        return false;
    }
    fflush(nullptr);  // nothing buffered is written twice
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        for (const Worker& other : *pool) {
            close(other.tasks);
            close(other.results);
        }
        close(tasks[1]);
        close(results[0]);
        WorkerMain(number, tasks[0], results[1], parent, files, plan);
    }
    close(tasks[0]);
    close(results[1]);
    if (pid < 0) {
        close(tasks[1]);
        close(results[0]);
        return false;
    }
    pool->push_back({pid, tasks[1], results[0], {}});
    return true;
}

}  // namespace

void ConvertInWorkers(const std::vector<FileToConvert>& files, const BatchPlan& plan, int workers,
                      const std::function<void(const FileResult&)>& done)
{
    std::vector<std::optional<FileResult>> results(files.size());
    std::vector<int64_t> queue;
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].convert) {
            queue.push_back(static_cast<int64_t>(i));
        } else {
            results[i] = ConvertOne(files[i], plan);  // a problem: nothing to convert
        }
    }
    std::vector<Worker> pool;
    size_t nextQueued = 0;
    auto giveWork = [&](Worker& worker) {
        auto wantsMore = [&] {
            return worker.given.empty() ||
                   (worker.given.size() < FilesInFlight &&
                    queue.size() - nextQueued > worker.given.size() * static_cast<size_t>(workers));
        };
        while (worker.tasks >= 0 && OsInterruptSignal == 0 && wantsMore()) {
            if (nextQueued < queue.size()) {
                int64_t index = queue[nextQueued];
                if (WriteAll(worker.tasks, reinterpret_cast<const char*>(&index), sizeof index)) {
                    ++nextQueued;
                    worker.given.push_back(index);
                    continue;
                }
                // The worker is gone: the file stays for another one, or for this process.
            }
            // Nothing more for it: it ends after the files it has.
            close(worker.tasks);
            worker.tasks = -1;
        }
    };
    // Each worker starts on its files while the next one is made.
    for (int number = 0; number < workers; ++number) {
        if (!StartWorker(number, &pool, files, plan)) break;
        giveWork(pool.back());
    }

    size_t nextShown = 0;
    int received = 0;
    auto showInOrder = [&] {
        // A file left for a question holds back the ones after it, which keep their order.
        while (nextShown < files.size() && results[nextShown] && !results[nextShown]->deferred)
            done(*results[nextShown++]);
        ShowBatchProgress(received, static_cast<int>(queue.size()));
    };
    showInOrder();
    bool workersStopped = false;
    for (;;) {
        std::vector<pollfd> waiting;
        std::vector<Worker*> owners;
        for (Worker& worker : pool) {
            if (!worker.given.empty()) {
                waiting.push_back({worker.results, POLLIN, 0});
                owners.push_back(&worker);
            }
        }
        if (waiting.empty()) break;
        if (OsInterruptSignal != 0 && !workersStopped) {
            // The workers stop as this process does, each cleaning up after itself and telling
            // of the file it was done with, if any, before its channel closes.
            for (Worker& worker : pool) kill(worker.pid, static_cast<int>(OsInterruptSignal));
            workersStopped = true;
        }
        if (poll(waiting.data(), waiting.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (size_t k = 0; k < waiting.size(); ++k) {
            if (waiting[k].revents == 0) continue;
            Worker& worker = *owners[k];
            std::string message;
            int64_t index = -1;
            FileResult result;
            if (ReceiveMessage(worker.results, &message) && Decode(message, &index, &result) &&
                index == worker.given.front()) {
                results[static_cast<size_t>(index)] = std::move(result);
                ++received;
                worker.given.pop_front();
                giveWork(worker);
                continue;
            }
            // The worker ended without an answer: its files are done here, after the others.
            for (int64_t lostIndex : worker.given) {
                FileResult lost;
                lost.deferred = true;
                results[static_cast<size_t>(lostIndex)] = lost;
                ++received;
            }
            worker.given.clear();
            if (worker.tasks >= 0) close(worker.tasks);
            worker.tasks = -1;
            close(worker.results);
            worker.results = -1;
        }
        showInOrder();
    }
    // Every queued file that no worker took is done here too.
    for (size_t i = nextQueued; i < queue.size(); ++i) {
        FileResult left;
        left.deferred = true;
        results[static_cast<size_t>(queue[i])] = left;
    }
    for (Worker& worker : pool) {
        if (worker.tasks >= 0) close(worker.tasks);
        if (worker.results >= 0) close(worker.results);
        int status = 0;
        while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    for (; nextShown < files.size(); ++nextShown) {
        // Once the run is stopped nothing more is done, and only what was done is told.
        const FileResult& given = *results[nextShown];
        bool redo = given.deferred && OsInterruptSignal == 0;
        FileResult result = redo ? ConvertOne(files[nextShown], plan) : given;
        if (OsInterruptSignal == 0 || StandsWhenStopped(result)) done(result);
    }
}
