// PuzzleSeconds: a search that runs out of time ends as after Ctrl+Q, with a verdict of its own,
// and the run goes on with the next puzzle.
#include "solver_builds.h"
#include "support/mazes.h"

#include <sstream>

namespace kravix::e2e {
namespace {

/// A puzzle that never ends by itself; `setup` adds lines to its [Setup] section.
std::string endless(const std::string& setup) {
    return support::FrozenSquareGrid + "[Setup]\nLabel=Endless\n" + setup + "\n";
}

const std::string Next = "#######\n#@ $ .#\n#######\n[Setup]\nLabel=Next\n";

/// The seconds of the first "Time elapsed: " line at or after `from`; -1 when there is none.
double secondsAfter(const std::string& text, std::size_t from) {
    const std::string label = "\nTime elapsed: ";
    const std::size_t at = text.find(label, from);
    if (at == std::string::npos)
        return -1;
    std::istringstream in(text.substr(at + label.size()));
    double seconds = -1;
    in >> seconds;
    return seconds;
}

class TimeLimit : public SolverRun {};

TEST_P(TimeLimit, EndsTheSearchOrTheDeadEndAnalysisAndTheNextPuzzleIsSolved) {
    const struct {
        const char* what;
        std::string setup;
        std::string shown; ///< what the puzzle's output shows of where the limit struck
    } cases[] = {
        // The search itself runs out of time: its last report shows the board, as after a key.
        {"in the search", "DeadEndGroupSize=1\n", " pushes\n############\n#          #\n"},
        // The dead-end analysis of groups of up to nine of the ten tokens takes far longer.
        {"in the dead-end analysis", "DeadEndGroupSize=9\n",
         "    <truncated: time limit reached>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDirectory here;
        here.write("Kravix.ini", "[General]\nLogFileName=run.log\nPuzzleSeconds=1\n"
                                 "[Setup]\n_PallLog=on\n");
        here.write("p.txt", endless(c.setup) + Next);
        const ProgramResult result = runProgram(build().path, {"p.txt"}, here.path());
        ASSERT_FALSE(result.signalled) << result.errors;
        EXPECT_EQ(result.exitStatus, 0);
        const std::string& out = result.output;
        const std::size_t verdict = out.find("\n<time limit reached>\nTime elapsed: ");
        ASSERT_NE(verdict, std::string::npos) << out.substr(0, 3000);
        EXPECT_EQ(out.find("<aborted by user>"), std::string::npos);
        EXPECT_EQ(out.find("by user>"), std::string::npos);
        EXPECT_NE(out.rfind(c.shown, verdict), std::string::npos) << out.substr(0, 3000);
        // The limit is the puzzle's time: it stops within a moment of the second.
        const double seconds = secondsAfter(out, verdict);
        EXPECT_GE(seconds, 1.0);
        EXPECT_LT(seconds, 3.0);
        const std::size_t next = out.find("\nNext\n", verdict);
        ASSERT_NE(next, std::string::npos);
        EXPECT_NE(out.find("\nSolution pushes: 2\n", next), std::string::npos) << out.substr(next);
        EXPECT_NE(out.find("\n*** SOLVED ***\n", next), std::string::npos);

        const std::string log = here.read("run.log");
        EXPECT_NE(log.find("\n<time limit reached>\nTime elapsed: "), std::string::npos);
        EXPECT_NE(log.find("\n*** SOLVED ***\n"), std::string::npos);
        // The summary log has a line for the puzzle given up, like one after Ctrl+Q.
        const auto rows = lines(here.read("Pall.log"));
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].substr(8), "  ;Endless");
        EXPECT_GE(std::stod(rows[0].substr(0, 8)), 1.0);
        EXPECT_EQ(rows[1].substr(8), "       2           2           0  ;Next");
    }
}

TEST_P(TimeLimit, ATypedCtrlQIsStillTheUsers) {
    dir.write("Kravix.ini", "[General]\nPuzzleSeconds=100\n");
    dir.write("p.txt", endless("DeadEndGroupSize=1\n") + Next);
    const ProgramResult result = run({"p.txt"}, "\x11");
    const std::size_t verdict = result.output.find("\n<aborted by user>\nTime elapsed: ");
    ASSERT_NE(verdict, std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("time limit"), std::string::npos);
    EXPECT_LT(secondsAfter(result.output, verdict), 100.0);
    EXPECT_NE(result.output.find("\n*** SOLVED ***\n", verdict), std::string::npos);
    EXPECT_EQ(result.exitStatus, 0);
}

TEST_P(TimeLimit, ARejectedValueEndsTheRunBeforeAnyPuzzle) {
    dir.write("Kravix.ini", "[General]\nPuzzleSeconds=a minute\n[Setup]\nDeadEndGroupSize=0\n");
    dir.write("p.txt", Next);
    const ProgramResult result = run({"p.txt"});
    EXPECT_EQ(result.exitStatus, 6);
    EXPECT_EQ(result.output,
              std::string(build().banner) +
                  "Warning: Adjusting value 0 of DeadEndGroupSize to 1 [range: 1 to 255]\n"
                  "Error: Invalid value syntax for PuzzleSeconds [expected: number]\n");
}

INSTANTIATE_TEST_SUITE_P(Builds, TimeLimit, testing::ValuesIn(SolverBuilds), buildName);

} // namespace
} // namespace kravix::e2e
