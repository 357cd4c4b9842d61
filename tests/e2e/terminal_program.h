// A program on a pseudo-terminal of its own, as a user runs it: the terminal is its standard
// input and controlling terminal, its standard output goes to a pipe that the test reads while
// it runs, so that a test can look at the terminal's mode or send a signal meanwhile.
#pragma once

#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace kravix::e2e {

class TerminalProgram {
public:
    /// Starts `program` with `arguments` in `directory`. `background` puts it in a process
    /// group of its own, behind the terminal's foreground group.
    TerminalProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& directory = ".", bool background = false) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        const char* slaveName = ptsname(master);
        terminal = open(slaveName, O_RDWR | O_NOCTTY);
        int out[2];
        if (terminal < 0 || tcgetattr(terminal, &original) != 0 || pipe(out) != 0)
            return;
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        child = fork();
        if (child == 0) {
            // The terminal becomes the program's controlling terminal, with the program in front.
            setsid();
            ioctl(terminal, TIOCSCTTY, 0);
            if (background) {
                const pid_t inner = fork();
                if (inner > 0) {
                    int status = 0;
                    waitpid(inner, &status, 0);
                    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
                }
                setpgid(0, 0);
            }
            dup2(terminal, STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            if (chdir(directory.c_str()) != 0)
                _exit(126);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        output = out[0];
    }
    ~TerminalProgram() {
        if (child > 0 && !ended) {
            kill(child, SIGKILL);
            finish();
        }
        for (int fd : {master, terminal, output})
            if (fd >= 0)
                close(fd);
    }
    TerminalProgram(const TerminalProgram&) = delete;
    TerminalProgram& operator=(const TerminalProgram&) = delete;

    bool started() const { return child > 0; }
    pid_t pid() const { return child; }
    /// Reads what the program printed until `text` has appeared `times` times, waiting at most
    /// a minute for each piece of output.
    bool awaitOutput(const std::string& text, int times = 1) {
        char buffer[4096];
        for (;;) {
            int found = 0;
            for (std::size_t at = printed.find(text); at != std::string::npos;
                 at = printed.find(text, at + text.size()))
                ++found;
            if (found >= times)
                return true;
            struct pollfd fd = {output, POLLIN, 0};
            if (poll(&fd, 1, 60000) <= 0)
                return false;
            const ssize_t n = read(output, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            printed.append(buffer, static_cast<std::size_t>(n));
        }
    }
    /// Waits for the program to end; returns its wait status.
    int finish() {
        int status = 0;
        waitpid(child, &status, 0);
        ended = true;
        return status;
    }
    struct termios mode() const {
        struct termios now = {};
        tcgetattr(terminal, &now);
        return now;
    }

    int master = -1;
    struct termios original = {};
    std::string printed;

private:
    int terminal = -1;
    int output = -1;
    pid_t child = -1;
    bool ended = false;
};

/// The mode that the platform layer sets for key polling: no line editing, no echo, and no
/// flow control, so that Ctrl+Q reaches the program.
inline bool keyMode(const struct termios& mode) {
    return !(mode.c_lflag & ICANON) && !(mode.c_lflag & ECHO) && !(mode.c_iflag & IXON);
}

inline bool sameMode(const struct termios& a, const struct termios& b) {
    return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_cc[VMIN] == b.c_cc[VMIN];
}

} // namespace kravix::e2e
