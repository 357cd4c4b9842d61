// Faults from outside: a solver killed or interrupted in the middle of a search, run logs that
// cannot be written, and many solvers appending to one summary log at once.
#include "solver_builds.h"
#include "support/mazes.h"
#include "terminal_program.h"

#include <algorithm>
#include <set>
#include <sstream>

#include <sys/resource.h>
#include <sys/stat.h>

namespace kravix::e2e {
namespace {

const std::string QuickPuzzles = "#####\n#@$.#\n#####\n[Setup]\nLabel=First\n\n"
                                 "######\n#@$ .#\n#  $.#\n######\n[Setup]\nLabel=Second\n\n";

/// The search goes on for as long as anyone cares to wait, and reports its progress often,
/// which shows from outside that the search is under way.
const std::string EndlessPuzzle = support::FrozenSquareGrid +
                                  "[Setup]\nLabel=Endless\nDeadEndGroupSize=1\n"
                                  "PushesPerProgressDisplay=2000\n";
const std::string SearchUnderWay = "First pushes: ";

/// The text up to and including the line that holds the `n`-th `marker`.
std::string throughNth(const std::string& text, const std::string& marker, int n) {
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) {
        at = text.find(marker, i == 0 ? 0 : at + 1);
        if (at == std::string::npos)
            return {};
    }
    const std::size_t end = text.find('\n', at);
    return end == std::string::npos ? text : text.substr(0, end + 1);
}

using Faults = SolverRun;

TEST_P(Faults, KilledDuringTheThirdPuzzleTheLogHoldsTheFirstTwo) {
    dir.write("Kravix.ini", "[General]\nLogFileName=run.log\n");
    dir.write("two.txt", QuickPuzzles);
    const ProgramResult reference = run({"two.txt"});
    ASSERT_EQ(reference.exitStatus, 0) << reference.output;
    const std::string firstTwo = throughNth(dir.read("run.log"), "\nTime elapsed: ", 2);
    ASSERT_NE(firstTwo.find("\nSecond\n"), std::string::npos) << dir.read("run.log");
    std::filesystem::remove(dir.path() / "run.log");

    dir.write("three.txt", QuickPuzzles + EndlessPuzzle);
    TerminalProgram solver(build().path, {"three.txt"}, dir.path());
    ASSERT_TRUE(solver.started());
    ASSERT_TRUE(solver.awaitOutput("\nEndless\n"));
    ASSERT_TRUE(solver.awaitOutput(SearchUnderWay)) << solver.printed;
    ASSERT_EQ(kill(solver.pid(), SIGKILL), 0);
    const int status = solver.finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    const std::string log = dir.read("run.log");
    EXPECT_EQ(masked(log).rfind(masked(firstTwo), 0), 0u) << log;
    EXPECT_NE(log.find("\nEndless\n", firstTwo.size()), std::string::npos) << log;
}

TEST_P(Faults, SignalsDuringASearchRestoreTheTerminal) {
    dir.write("Kravix.ini", "[General]\n");
    dir.write("endless.txt", EndlessPuzzle);
    // The signals that end a process, an abort and a crash among them. The sanitizers handle
    // the crash signals themselves, to report the crash, and end the program on their own.
    std::vector<int> signals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGPIPE, SIGALRM};
#if !defined(__SANITIZE_ADDRESS__)
    signals.insert(signals.end(), {SIGSEGV, SIGBUS, SIGFPE, SIGILL});
#endif
    // No core files from the signals that would leave one.
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    for (int signal : signals) {
        TerminalProgram solver(build().path, {"endless.txt"}, dir.path());
        ASSERT_TRUE(solver.started());
        ASSERT_FALSE(keyMode(solver.original));
        ASSERT_TRUE(solver.awaitOutput(SearchUnderWay)) << solver.printed;
        EXPECT_TRUE(keyMode(solver.mode())) << signal;
        ASSERT_EQ(kill(solver.pid(), signal), 0);
        const int status = solver.finish();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal;
        EXPECT_TRUE(sameMode(solver.mode(), solver.original)) << signal;
    }
}

TEST_P(Faults, ARunLogThatCannotBeWrittenLeavesTheConsoleWhole) {
    const std::string puzzles = QuickPuzzles + "####\n#@ #\n####\n[Setup]\nLabel=Broken\n";
    dir.write("p.txt", puzzles);
    dir.write("Kravix.ini", "[General]\n[Setup]\n_PallLog=on\n");
    const ProgramResult reference = run({"p.txt"});
    ASSERT_EQ(reference.exitStatus, 2);

    const struct {
        const char* what;
        const char* logName;
        bool pallLogIsADirectory;
        bool readOnlyDirectory;
    } cases[] = {
        {"a full disk", "/dev/full", false, false},
        {"a summary log that cannot be opened", "run.log", true, false},
        {"a directory that cannot be written", "run.log", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDirectory here;
        here.write("p.txt", puzzles);
        here.write("Kravix.ini",
                   std::string("[General]\nLogFileName=") + c.logName + "\n[Setup]\n_PallLog=on\n");
        if (c.pallLogIsADirectory)
            std::filesystem::create_directory(here.path() / "Pall.log");
        if (c.readOnlyDirectory) {
            // The run log exists and may be written; nothing new can be made beside it (except
            // by the superuser, for whom this case is the same as a writable directory).
            here.write("run.log", "");
            chmod(here.path().c_str(), 0555);
        }
        const ProgramResult result = runProgram(build().path, {"p.txt"}, here.path());
        chmod(here.path().c_str(), 0755);
        EXPECT_FALSE(result.signalled) << result.errors;
        EXPECT_EQ(result.exitStatus, reference.exitStatus);
        EXPECT_EQ(masked(result.output), masked(reference.output));
    }
}

TEST_P(Faults, EightSolversAppendWholeLinesToOneSummaryLog) {
    constexpr int Solvers = 8;
    constexpr int PuzzlesEach = 12;
    // Labels longer than any stream buffer: a line written in pieces would be torn apart.
    const std::string padding(20000, 'x');
    auto labelOf = [&](int solver, int puzzle) {
        return "S" + std::to_string(solver) + " P" + std::to_string(puzzle) + " " + padding;
    };
    dir.write("Kravix.ini", "[General]\n[Setup]\n_PallLog=on\n");
    for (int s = 0; s < Solvers; ++s) {
        std::string file;
        for (int p = 0; p < PuzzlesEach; ++p)
            file += "#######\n#@ $ .#\n#######\n[Setup]\nLabel=" + labelOf(s, p) + "\n";
        dir.write("p" + std::to_string(s) + ".txt", file);
    }
    std::vector<std::string> files;
    for (int s = 0; s < Solvers; ++s)
        files.push_back("p" + std::to_string(s) + ".txt");
    for (const ProgramResult& result : runAtOnce(files))
        EXPECT_EQ(result.exitStatus, 0) << result.errors;

    std::set<std::string> expected, found;
    for (int s = 0; s < Solvers; ++s)
        for (int p = 0; p < PuzzlesEach; ++p)
            expected.insert(labelOf(s, p));
    std::istringstream log(dir.read("Pall.log"));
    int lines = 0;
    for (std::string line; std::getline(log, line); ++lines) {
        // seconds (8), pushes (8), pushes made (12), positions pruned (12), "  ;", the label
        const std::size_t at = line.find("  ;");
        ASSERT_EQ(at, 40u) << line.substr(0, 80);
        std::istringstream fields(line.substr(0, at));
        double seconds = -1;
        int pushes = -1, made = -1, pruned = -1;
        EXPECT_TRUE(fields >> seconds >> pushes >> made >> pruned) << line.substr(0, 80);
        EXPECT_EQ(pushes, 2);
        EXPECT_TRUE(found.insert(line.substr(at + 3)).second) << "twice: " << line.substr(0, 80);
    }
    EXPECT_EQ(lines, Solvers * PuzzlesEach);
    EXPECT_TRUE(found == expected);
}

INSTANTIATE_TEST_SUITE_P(Builds, Faults, testing::ValuesIn(SolverBuilds), buildName);

} // namespace
} // namespace kravix::e2e
