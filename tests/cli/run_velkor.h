// Starting the built velkor as a user does, on POSIX: in a directory of the test's own, with
// its standard streams on pipes (or a file, or a pseudo-terminal), and reading back what it
// printed and how it ended.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

struct VelkorRun {
    std::string program;
    std::vector<std::string> args;
    std::string directory;                 // the current directory of the run
    std::vector<std::string> environment;  // NAME=VALUE, the whole environment
    std::string input;                     // written to standard input through a pipe
    bool inputFromPipe = false;            // without it standard input is /dev/null
    std::string stdoutFile;                // standard output to this file instead of a pipe
    // Standard output a pipe that nobody reads: its reader is gone before the program starts,
    // as with "velkor ... | head" once head has ended.
    bool stdoutReaderGone = false;
    bool sigpipeIgnored = false;  // the program started with SIGPIPE ignored, as nohup may do
    // Told the program's process and all of its standard output so far, at each read of it.
    std::function<void(pid_t, const std::string&)> onOutput;
    // Once standard output so far satisfies stopWhen, stopSignal is sent, and sent again every
    // 100 ms until the program's output ends: the thread sanitizer's run time now and then
    // never hands a signal to the program's handler, and the run would go on to its end.
    std::function<bool(const std::string&)> stopWhen;
    int stopSignal = SIGTERM;
};

struct VelkorOutcome {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out, err;
    bool stopSent = false;  // stopWhen was met and the signal sent
};

namespace velkor_run_detail {

inline std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

inline int StatusOf(int waited)
{
    if (WIFEXITED(waited)) return WEXITSTATUS(waited);
    if (WIFSIGNALED(waited)) return 128 + WTERMSIG(waited);
    return -1;
}

}  // namespace velkor_run_detail

// Runs it to its end; standard output and standard error are read at the same time, so a
// large result on standard output never blocks the program.
inline VelkorOutcome RunVelkor(VelkorRun run)
{
    using namespace velkor_run_detail;
    std::vector<std::string> argv = run.args;
    argv.insert(argv.begin(), run.program);
    std::vector<char*> argvPointers = Pointers(argv);
    std::vector<char*> envPointers = Pointers(run.environment);

    int out[2], err[2], in[2] = {-1, -1};
    VelkorOutcome outcome;
    if (pipe(out) != 0 || pipe(err) != 0 || (run.inputFromPipe && pipe(in) != 0)) return outcome;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (run.inputFromPipe) {
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addclose(&actions, in[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (run.stdoutFile.empty()) {
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, run.stdoutFile.c_str(), O_WRONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (run.stdoutReaderGone)
        close(out[0]);
    else
        posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    posix_spawn_file_actions_addchdir_np(&actions, run.directory.c_str());
    // SIGPIPE as asked, whatever the test program's own handling of it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    if (!run.sigpipeIgnored) sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    if (run.sigpipeIgnored) sigaction(SIGPIPE, &ignore, &previous);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, argvPointers.data(),
                              envPointers.data());
    if (run.sigpipeIgnored) sigaction(SIGPIPE, &previous, nullptr);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    std::thread feeder;
    if (run.inputFromPipe) {
        close(in[0]);
        feeder = std::thread([fd = in[1], input = run.input] {
            size_t at = 0;
            while (at < input.size()) {
                ssize_t written = write(fd, input.data() + at, input.size() - at);
                if (written <= 0) break;
                at += static_cast<size_t>(written);
            }
            close(fd);
        });
    }
    pollfd streams[2] = {{run.stdoutReaderGone ? -1 : out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&outcome.out, &outcome.err};
    int open = run.stdoutReaderGone ? 1 : 2;
    while (open > 0) {
        int ready = poll(streams, 2, outcome.stopSent ? 100 : -1);
        if (ready < 0 && errno != EINTR) break;
        // Not yet waited for, the process cannot have given its number to another.
        if (ready == 0) kill(pid, run.stopSignal);
        for (int i = 0; i < 2 && ready > 0; ++i) {
            if (streams[i].fd < 0 || streams[i].revents == 0) continue;
            char buffer[65536];
            ssize_t got = read(streams[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                texts[i]->append(buffer, static_cast<size_t>(got));
                if (i == 0 && run.onOutput && spawned == 0) run.onOutput(pid, outcome.out);
                if (i == 0 && run.stopWhen && spawned == 0 && !outcome.stopSent &&
                    run.stopWhen(outcome.out))
                    outcome.stopSent = kill(pid, run.stopSignal) == 0;
            } else {
                close(streams[i].fd);
                streams[i].fd = -1;
                --open;
            }
        }
    }
    if (feeder.joinable()) feeder.join();
    if (spawned != 0) return outcome;
    int waited = 0;
    waitpid(pid, &waited, 0);
    outcome.status = StatusOf(waited);
    return outcome;
}

// Runs it with a pseudo-terminal as its standard input, output and error; answer is typed
// once the program has written prompt, after beforeAnswer (when given) has run while the
// program waits. out holds everything the terminal received.
inline VelkorOutcome RunVelkorOnTerminal(VelkorRun run, const std::string& prompt = "",
                                         const std::string& answer = "",
                                         const std::function<void()>& beforeAnswer = {})
{
    using namespace velkor_run_detail;
    std::vector<std::string> argv = run.args;
    argv.insert(argv.begin(), run.program);
    std::vector<char*> argvPointers = Pointers(argv);
    std::vector<char*> envPointers = Pointers(run.environment);
    VelkorOutcome outcome;
    int terminal = -1;
    winsize size = {24, 80, 0, 0};
    pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
    if (pid < 0) return outcome;
    if (pid == 0) {
        if (chdir(run.directory.c_str()) == 0)
            execve(argv[0].c_str(), argvPointers.data(), envPointers.data());
        _exit(127);
    }
    bool answered = prompt.empty();
    for (;;) {
        char buffer[65536];
        ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // EIO once the program has ended and the terminal is gone
        outcome.out.append(buffer, static_cast<size_t>(got));
        if (!answered && outcome.out.find(prompt) != std::string::npos) {
            if (beforeAnswer) beforeAnswer();
            answered = write(terminal, answer.data(), answer.size()) ==
                       static_cast<ssize_t>(answer.size());
        }
    }
    close(terminal);
    int waited = 0;
    waitpid(pid, &waited, 0);
    outcome.status = StatusOf(waited);
    return outcome;
}
