// Running a built program from a test: in a directory of the test's own, with given bytes on
// its standard input, capturing what it prints and how it ended.
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kravix::e2e {

/// Are the programs under test Windows builds (run through Wine)? Their standard output and the
/// files they write are then text in Windows form, every line ended by CR LF. Set by the
/// environment variable KRAVIX_E2E_WINDOWS_TEXT.
inline bool windowsText() {
    static const bool windows = [] {
        const char* value = std::getenv("KRAVIX_E2E_WINDOWS_TEXT");
        return value != nullptr && *value != '\0' && std::string(value) != "0";
    }();
    return windows;
}

/// The program at `builtPath`, unless the environment variable `variable` names another one
/// (a wrapper that runs the Windows build of the same program).
inline const char* programPath(const char* variable, const char* builtPath) {
    const char* path = std::getenv(variable);
    return path != nullptr && *path != '\0' ? path : builtPath;
}

/// Are the text files that the tests hand to the programs written with CR LF line ends? They
/// must read the same as with LF. Set by the environment variable KRAVIX_E2E_CRLF_INPUT.
inline bool crlfInputFiles() {
    static const bool crlf = [] {
        const char* value = std::getenv("KRAVIX_E2E_CRLF_INPUT");
        return value != nullptr && *value != '\0' && std::string(value) != "0";
    }();
    return crlf;
}

/// `text` with a CR put before every line feed that has none.
inline std::string withCrLf(const std::string& text) {
    std::string converted;
    converted.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            converted += '\r';
        converted += text[i];
    }
    return converted;
}

/// Text that a program wrote, as the tests compare it: with Windows text, each CR LF becomes a
/// line feed and a line feed without a CR before it is marked, so that a comparison shows it.
inline std::string comparableText(const std::string& text) {
    if (!windowsText())
        return text;
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            plain += "<LF without CR>";
        plain += text[i];
    }
    return plain;
}

struct ProgramResult {
    int exitStatus = -1;    ///< the exit status; 128 + the signal number when a signal ended it
    bool signalled = false; ///< ended by a signal (a crash, or the time limit)
    bool timedOut = false;  ///< killed because it ran past the time limit
    std::string output;     ///< everything written to standard output
    std::string errors;     ///< everything written to standard error
};

/// Runs `program` with `arguments` in `directory`. `input` is written to its standard input
/// through a pipe, which is then closed, so the program sees the end of its input after the
/// last byte. A program still running after `timeLimit` is killed, so that a hang fails the
/// test instead of stopping the suite. With `addressSpaceBytes` the program may take no more
/// address space than that (RLIMIT_AS, as `ulimit -v` sets it).
inline ProgramResult runProgram(const std::string& program,
                                const std::vector<std::string>& arguments,
                                const std::filesystem::path& directory,
                                const std::string& input = "",
                                std::chrono::seconds timeLimit = std::chrono::seconds(300),
                                std::uint64_t addressSpaceBytes = 0) {
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0)
        throw std::runtime_error("pipe failed");
    // What fits into the pipe is there before the program starts, so that a program which
    // polls its input at once finds it, however the two processes are scheduled.
    fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
    std::size_t written = 0;
    if (!input.empty()) {
        const ssize_t n = write(inPipe[1], input.data(), input.size());
        if (n > 0)
            written = static_cast<std::size_t>(n);
    }
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        dup2(inPipe[0], STDIN_FILENO);
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            close(fd);
        std::signal(SIGPIPE, SIG_DFL);
        if (chdir(directory.c_str()) != 0)
            _exit(126);
        if (addressSpaceBytes != 0) {
            const struct rlimit limit = {static_cast<rlim_t>(addressSpaceBytes),
                                         static_cast<rlim_t>(addressSpaceBytes)};
            if (setrlimit(RLIMIT_AS, &limit) != 0)
                _exit(125);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    // A program that stops reading early must not end the test process with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    ProgramResult result;
    int inFd = inPipe[1];
    if (input.empty() || written == input.size()) {
        close(inFd);
        inFd = -1;
    }
    int outFd = outPipe[0], errFd = errPipe[0];
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    char buffer[65536];
    while (outFd >= 0 || errFd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(child, SIGKILL);
            result.timedOut = true;
            break;
        }
        struct pollfd fds[3] = {{inFd, POLLOUT, 0}, {outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        if (poll(fds, 3, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (inFd >= 0 && fds[0].revents) {
            const ssize_t n = write(inFd, input.data() + written, input.size() - written);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                written = input.size();
            if (written == input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
        for (int stream = 1; stream <= 2; ++stream) {
            int& fd = stream == 1 ? outFd : errFd;
            if (fd < 0 || !fds[stream].revents)
                continue;
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                (stream == 1 ? result.output : result.errors).append(buffer, n);
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                close(fd);
                fd = -1;
            }
        }
    }
    for (int fd : {inFd, outFd, errFd})
        if (fd >= 0)
            close(fd);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signalled = true;
        result.exitStatus = 128 + WTERMSIG(status);
    }
    result.output = comparableText(result.output);
    return result;
}

/// A fresh directory under the system's temporary directory, removed with its contents.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kravix-test-XXXXXX");
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        root = pattern;
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return root; }

    /// Writes `content` byte for byte to the file `name` in the directory; in a run with
    /// CR LF input files (see crlfInputFiles), a line feed without a CR gets one.
    void write(const std::string& name, const std::string& content) const {
        const std::string bytes = crlfInputFiles() ? withCrLf(content) : content;
        std::ofstream file(root / name, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    /// The text of the file `name` that the program under test wrote (see comparableText), or
    /// an empty text when there is none.
    std::string read(const std::string& name) const {
        std::ifstream file(root / name, std::ios::binary);
        return comparableText(
            std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(root / name); }
    /// The names of the files in the directory, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path root;
};

} // namespace kravix::e2e
