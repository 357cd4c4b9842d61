// Key input through the platform layer: bytes from a pipe, and a terminal whose mode is
// restored however the program ends.
#include "run_program.h"
#include "terminal_program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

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

/// The key probe on a terminal of its own: with `waitForKey` it says "ready" and waits for a
/// key; `background` puts it behind the terminal's foreground group.
class TerminalProbe : public TerminalProgram {
public:
    explicit TerminalProbe(bool waitForKey = true, bool background = false)
        : TerminalProgram(KEY_PROBE_PATH, {waitForKey ? "wait" : "once"}, ".", background) {}
};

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
