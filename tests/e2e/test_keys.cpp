// Key input through the platform layer: bytes from a pipe, and a terminal whose mode is
// restored however the program ends.
#include "run_program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace kravix::e2e {
namespace {

TEST(Keys, BytesFromAPipeAreKeysAndItsEndIsNoKey) {
    TemporaryDirectory dir;
    const struct {
        std::string input;
        const char* output;
    } cases[] = {
        {"", "waiting 0 read -1\n"},
        {"\x11", "17\nwaiting 0 read -1\n"},
        {std::string("\x11\x1b\0\xff", 4), "17\n27\n0\n255\nwaiting 0 read -1\n"},
    };
    for (const auto& c : cases) {
        ProgramResult result = runProgram(programPath("KRAVIX_E2E_KEY_PROBE", KEY_PROBE_PATH), {},
                                          dir.path(), c.input);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.output, c.output);
    }
}

/// The key probe on a terminal of its own, waiting for a key.
class TerminalProbe {
public:
    /// `waitForKey` runs the probe with "wait"; `background` puts it in a process group of
    /// its own, behind the terminal's foreground group.
    explicit TerminalProbe(bool waitForKey = true, bool background = false) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        const char* slaveName = ptsname(master);
        terminal = open(slaveName, O_RDWR | O_NOCTTY);
        int out[2];
        if (terminal < 0 || tcgetattr(terminal, &original) != 0 || pipe(out) != 0)
            return;
        child = fork();
        if (child == 0) {
            // The terminal becomes the probe's controlling terminal, with the probe in front.
            setsid();
            ioctl(terminal, TIOCSCTTY, 0);
            if (background) {
                const pid_t probe = fork();
                if (probe > 0) {
                    int status = 0;
                    waitpid(probe, &status, 0);
                    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
                }
                setpgid(0, 0);
            }
            dup2(terminal, STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl(KEY_PROBE_PATH, KEY_PROBE_PATH, waitForKey ? "wait" : "once",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        output = out[0];
    }
    ~TerminalProbe() {
        if (child > 0 && !ended) {
            kill(child, SIGKILL);
            finish();
        }
        for (int fd : {master, terminal, output})
            if (fd >= 0)
                close(fd);
    }

    bool started() const { return child > 0; }
    pid_t pid() const { return child; }
    /// Reads what the probe printed until `text` has appeared, for at most a minute.
    bool awaitOutput(const std::string& text) {
        char buffer[256];
        while (printed.find(text) == std::string::npos) {
            struct pollfd fd = {output, POLLIN, 0};
            if (poll(&fd, 1, 60000) <= 0)
                return false;
            const ssize_t n = read(output, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            printed.append(buffer, n);
        }
        return true;
    }
    /// Waits for the probe to end; returns its wait status.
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

bool keyMode(const struct termios& mode) {
    return !(mode.c_lflag & ICANON) && !(mode.c_lflag & ECHO) && !(mode.c_iflag & IXON);
}

bool sameMode(const struct termios& a, const struct termios& b) {
    return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_cc[VMIN] == b.c_cc[VMIN];
}

TEST(Keys, ATerminalIsInKeyModeWhileTheProgramRuns) {
    TerminalProbe probe;
    ASSERT_TRUE(probe.started());
    ASSERT_FALSE(keyMode(probe.original));
    ASSERT_TRUE(probe.awaitOutput("ready\n"));
    EXPECT_TRUE(keyMode(probe.mode()));
    // Ctrl+Q reaches the program instead of the terminal's flow control.
    ASSERT_EQ(write(probe.master, "\x11", 1), 1);
    ASSERT_TRUE(probe.awaitOutput("waiting"));
    const int status = probe.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(probe.printed, "ready\n17\nwaiting 0 read -1\n");
    EXPECT_TRUE(sameMode(probe.mode(), probe.original));
}

TEST(Keys, TheTerminalModeIsRestoredOnSignals) {
    for (int signal : {SIGINT, SIGTERM}) {
        TerminalProbe probe;
        ASSERT_TRUE(probe.started());
        ASSERT_TRUE(probe.awaitOutput("ready\n"));
        ASSERT_TRUE(keyMode(probe.mode()));
        ASSERT_EQ(kill(probe.pid(), signal), 0);
        const int status = probe.finish();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal;
        EXPECT_TRUE(sameMode(probe.mode(), probe.original)) << signal;
    }
}

TEST(Keys, InTheBackgroundTheTerminalIsLeftAlone) {
    TerminalProbe probe(false, true);
    ASSERT_TRUE(probe.started());
    ASSERT_EQ(write(probe.master, "k", 1), 1);
    ASSERT_TRUE(probe.awaitOutput("waiting"));
    const int status = probe.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(probe.printed, "waiting 0 read -1\n");
    EXPECT_TRUE(sameMode(probe.mode(), probe.original));
}

} // namespace
} // namespace kravix::e2e
