// Programs on POSIX: the desktop's MIDI player, starting a program with its arguments, this
// process's own identifier, and the objects each thread ends as it ends.
//
// Nothing here goes through a shell: a program runs from an argument vector, so a file name
// with blanks, quotation marks, $(...) or ; reaches it as one argument, exactly as it stands.
#include "platform.h"
#include "posix_helpers.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace {

bool IsExecutableFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A program named with a directory part is taken as it stands; a bare name is looked up on
// the PATH, as a shell or execvp would.
bool ResolveProgram(const char* program, std::string* path)
{
    if (program == nullptr || program[0] == '\0') {
        errno = ENOENT;
        return false;
    }
    if (std::strchr(program, '/') != nullptr) {
        *path = program;
        if (IsExecutableFile(*path)) {
            return true;
        }
        if (errno == 0 || access(program, F_OK) == 0) {
            errno = EACCES;
        }
        return false;
    }
    const char* search = std::getenv("PATH");
    std::string_view dirs = search != nullptr ? search : "/usr/local/bin:/usr/bin:/bin";
    for (;;) {
        const size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        *path = JoinPath(dir.empty() ? "." : dir, program);
        if (IsExecutableFile(*path)) {
            return true;
        }
        if (colon == std::string_view::npos) {
            break;
        }
        dirs.remove_prefix(colon + 1);
    }
    errno = ENOENT;
    return false;
}

bool ReadAll(int fd, std::string* text, size_t limit)
{
    char buffer[1024];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0 || text->size() >= limit) {
            return true;
        }
        text->append(buffer, static_cast<size_t>(got));
    }
}

// Runs a short query program and gives back the first line it prints.
bool QueryFirstLine(const std::vector<const char*>& argv, std::string* line)
{
    std::string program;
    if (!ResolveProgram(argv[0], &program)) {
        return false;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr,
                                    const_cast<char* const*>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string output;
    if (spawned == 0) {
        ReadAll(pipeFds[0], &output, 4096);
    }
    close(pipeFds[0]);
    if (spawned != 0) {
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return false;
    }
    const size_t end = output.find('\n');
    *line = output.substr(0, end);
    while (!line->empty() && (line->back() == ' ' || line->back() == '\r')) {
        line->pop_back();
    }
    return !line->empty();
}

// The program of a desktop entry's Exec key: its first word, with the entry format's
// quoting undone. The player gets the one file as its argument, so options and field codes
// after the program are not used.
bool ExecProgramOf(const std::string& desktopFile, std::string* program)
{
    FILE* file = std::fopen(desktopFile.c_str(), "r");
    if (file == nullptr) {
        return false;
    }
    bool inEntry = false;
    std::string exec;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
        std::string_view line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        if (!line.empty() && line.front() == '[') {
            inEntry = line == "[Desktop Entry]";
        } else if (inEntry && line.starts_with("Exec=")) {
            exec = line.substr(5);
            break;
        }
    }
    std::fclose(file);

    program->clear();
    size_t i = 0;
    while (i < exec.size() && exec[i] == ' ') {
        ++i;
    }
    if (i < exec.size() && exec[i] == '"') {
        for (++i; i < exec.size() && exec[i] != '"'; ++i) {
            if (exec[i] == '\\' && i + 1 < exec.size()) {
                ++i;
            }
            *program += exec[i];
        }
    } else {
        for (; i < exec.size() && exec[i] != ' '; ++i) {
            *program += exec[i];
        }
    }
    return !program->empty() && program->find('%') == std::string::npos;
}

bool FindDesktopDefaultPlayer(std::string* path)
{
    std::string desktopId;
    if (!QueryFirstLine({"xdg-mime", "query", "default", "audio/midi", nullptr}, &desktopId) ||
        desktopId.find('/') != std::string::npos) {
        return false;
    }
    std::vector<std::string> dataDirs;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (dataHome != nullptr && dataHome[0] == '/') {
        dataDirs.emplace_back(dataHome);
    } else if (home != nullptr && home[0] == '/') {
        dataDirs.push_back(JoinPath(home, ".local/share"));
    }
    const char* dirsVariable = std::getenv("XDG_DATA_DIRS");
    std::string_view dirs = (dirsVariable != nullptr && dirsVariable[0] != '\0')
                                ? dirsVariable
                                : "/usr/local/share:/usr/share";
    for (;;) {
        const size_t colon = dirs.find(':');
        if (!dirs.substr(0, colon).empty()) {
            dataDirs.emplace_back(dirs.substr(0, colon));
        }
        if (colon == std::string_view::npos) {
            break;
        }
        dirs.remove_prefix(colon + 1);
    }
    for (const std::string& dir : dataDirs) {
        std::string program;
        if (ExecProgramOf(JoinPath(JoinPath(dir, "applications"), desktopId), &program)) {
            return ResolveProgram(program.c_str(), path);
        }
    }
    return false;
}

}  // namespace

bool OsFindAssociatedProgram(const char* /*document*/, char* out, size_t size)
{
    // Every document this program hands over is a MIDI file, so the type is fixed.
    std::string path;
    if (FindDesktopDefaultPlayer(&path) || ResolveProgram("timidity", &path) ||
        ResolveProgram("fluidsynth", &path)) {
        return CopyToBuffer(out, size, path);
    }
    errno = ENOENT;
    return false;
}

bool OsStartProgram(const std::vector<std::string>& words)
{
    std::string path;
    if (words.empty() || !ResolveProgram(words[0].c_str(), &path)) {
        return false;
    }
    // Everything the children use is made before fork: after it only async-signal-safe calls.
    std::vector<std::string> arguments(words.begin() + 1, words.end());
    std::vector<char*> argv = {path.data()};
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    // The grandchild reports a failed exec through this pipe; a successful exec closes it.
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return false;
    }
    const pid_t child = fork();
    if (child == 0) {
        // The middle process exits at once and is reaped below; the player it leaves
        // behind belongs to init, so no zombie is ever left in this program.
        const pid_t player = fork();
        if (player == 0) {
            setsid();
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            signal(SIGPIPE, SIG_DFL);
            const int devNull = open("/dev/null", O_RDONLY);
            if (devNull >= 0) {
                dup2(devNull, 0);  // the terminal's input stays ours (question prompts)
                if (devNull != 0) {
                    close(devNull);
                }
            }
#if defined(CLOSE_RANGE_CLOEXEC)
            // Files this program has open are none of the player's business.
            close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
#endif
            execv(path.c_str(), argv.data());
            const int error = errno;
            (void)!write(pipeFds[1], &error, sizeof error);
            _exit(127);
        }
        if (player < 0) {
            const int error = errno;
            (void)!write(pipeFds[1], &error, sizeof error);
        }
        _exit(0);
    }
    close(pipeFds[1]);
    if (child < 0) {
        const int error = errno;
        close(pipeFds[0]);
        errno = error;
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    while ((got = read(pipeFds[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(pipeFds[0]);
    if (got > 0) {
        errno = error;
        return false;
    }
    return true;
}

unsigned long OsProcessId()
{
    return static_cast<unsigned long>(getpid());
}

namespace {

// The objects of one thread, ended by the destructor the C++ runtime runs as the thread ends.
struct ThreadObjects {
    std::vector<std::pair<void*, void (*)(void*)>> objects;
    ~ThreadObjects()
    {
        for (auto object = objects.rbegin(); object != objects.rend(); ++object)
            object->second(object->first);
    }
};

thread_local ThreadObjects ObjectsOfThread;

}  // namespace

void OsEndWithThread(void* object, void (*end)(void*))
{
    ObjectsOfThread.objects.emplace_back(object, end);
}
