// The dead-end analysis before the search: its progress line, its result lines on both
// streams, how Esc cuts it short, and the group sizes it takes.
#include "solver_builds.h"

namespace kravix::e2e {
namespace {

// Microban 6 and 52, by David W. Skinner.
const std::string ThreeTokens = "############\n"
                                "#    ###   #\n"
                                "# $$     #@#\n"
                                "# $ #...   #\n"
                                "#   ########\n"
                                "############\n"
                                "[Setup]\nLabel=Microban 6\n";
// Two of the four tokens start on goals, written as '*'. Four tokens leave room for groups of two
// and of three, which the tests below rely on.
const std::string FourTokens = "######\n"
                               "### @#\n"
                               "#  $ #\n"
                               "#  *.#\n"
                               "#  *.#\n"
                               "#  $ #\n"
                               "###  #\n"
                               "######\n"
                               "[Setup]\nLabel=Microban 52\n";

// Runs puzzles with a run log switched on, so that the analysis can be compared on the console and
// in the log.
class DeadEnds : public SolveRun {
protected:
    // This replaces the SetUp of SolveRun, which writes an INI file without a log name; the tests
    // here read run.log and need the name.
    void SetUp() override { dir.write("Kravix.ini", "[General]\nLogFileName=run.log\n"); }
    /// What follows the bound's line up to the first statistics line.
    static std::string analysis(const std::string& text) {
        const auto at = text.find("Minimum pushes required: ");
        // The marker text makes a comparison fail with a clear message when the run ended before
        // it printed a bound.
        if (at == std::string::npos)
            return "<no bound line>";
        const auto start = text.find('\n', at) + 1;
        const auto end = text.find("D=", start);
        // Without a statistics line the rest of the text is returned, so nothing printed after the
        // bound is lost from the comparison.
        return text.substr(start, end == std::string::npos ? end : end - start);
    }
};

TEST_P(DeadEnds, GroupsOfTwoAndThreeOnTheConsoleAndInTheLog) {
    const ProgramResult result = solve(FourTokens);
    // Each carriage return starts the same console line again. The number of updates is part of
    // the expected text, so a change in how often progress is reported fails here. The nine blanks
    // of the last update cover what may be left of a longer one, such as "; (~95%) ".
    const std::string pairs = "\r    2-token: 0 found; " +
                              std::string("\r    2-token: 12 found; ") +
                              "\r    2-token: 12 found; \r    2-token: 12 found; "
                              "\r    2-token: 12 found; \r    2-token: 12 found; "
                              "\r    2-token: 12 found         \n";
    const std::string triples = "\r    3-token: 0 found; (~0%) \r    3-token: 20 found; (~95%) "
                                "\r    3-token: 20 found; (~95%) \r    3-token: 20 found; (~95%) "
                                "\r    3-token: 20 found         \n";
    EXPECT_EQ(analysis(result.output), "Dead-end search (ESC to skip):\n" + pairs + triples + "\n");
    // The log gets just the final line of each group size, with the same trailing blanks, and
    // neither the carriage returns nor the hint about ESC.
    EXPECT_EQ(analysis(dir.read("run.log")), "Dead-end search:\n    2-token: 12 found         \n"
                                             "    3-token: 20 found         \n\n");
    EXPECT_NE(result.output.find("\nSolution pushes: 8\n"), std::string::npos);
}

TEST_P(DeadEnds, AGroupIsAlwaysSmallerThanThePuzzle) {
    // Size 4 is asked for, but with three tokens only groups of two are smaller than the puzzle,
    // so the 3-token pass must not appear.
    const ProgramResult result = solve(ThreeTokens, {"DeadEndGroupSize=4"});
    EXPECT_EQ(analysis(dir.read("run.log")), "Dead-end search:\n    2-token: 8 found         \n\n");
    EXPECT_EQ(result.output.find("3-token"), std::string::npos);
    EXPECT_NE(result.output.find("\nSolution pushes: 29\n"), std::string::npos);
}

TEST_P(DeadEnds, NoAnalysisForGroupSizeOneOrTwoTokens) {
    // A group needs at least two tokens and must be smaller than the puzzle, so two tokens leave
    // no size to analyse even with the default setting.
    const std::string twoTokens = "#######\n#@$ . #\n# $ . #\n#######\n[Setup]\nLabel=Two\n";
    const ProgramResult single = solve(FourTokens, {"DeadEndGroupSize=1"});
    EXPECT_EQ(analysis(single.output), "\n");
    // The log is read before the second run, which uses the same directory and the same log name.
    EXPECT_EQ(analysis(dir.read("run.log")), "\n");
    const ProgramResult two = solve(twoTokens);
    EXPECT_EQ(analysis(two.output), "\n");
    EXPECT_NE(single.output.find("\nSolution pushes: 8\n"), std::string::npos);
}

TEST_P(DeadEnds, EscapeEndsTheAnalysisAndTheSearchGoesOn) {
    // The key is in the pipe before the program starts, as runProgram writes it before the fork.
    // The analysis therefore finds it at its first look at the keyboard, which makes the count of
    // 0 repeatable.
    const ProgramResult result = solve(FourTokens, {}, "\x1b");
    // No 3-token line follows: Esc ends the whole analysis, not just the current group size.
    EXPECT_EQ(analysis(result.output), "Dead-end search (ESC to skip):\n"
                                       "\r    2-token: 0 found; \r    2-token: 0 found         \n"
                                       "    <truncated by user>\n\n");
    EXPECT_EQ(analysis(dir.read("run.log")), "Dead-end search:\n    2-token: 0 found         \n"
                                             "    <truncated by user>\n\n");
    // The same 8 pushes as after a full analysis: cutting it short must not change the answer.
    EXPECT_NE(result.output.find("\nSolution pushes: 8\n"), std::string::npos);
}

TEST_P(DeadEnds, UnusualStartsAreSearchedSafely) {
    // Two tokens in a pocket that the pusher cannot enter; and an already solved start with
    // no push to spare. Both once read outside their tables.
    const ProgramResult pocket =
        solve("##########\n#@ $ .#**#\n##########\n[Setup]\nLabel=Pocket\nDeadEndGroupSize=2\n");
    // The empty line right after the result shows that the pass ran to its end and was not cut
    // short. The group size comes from the puzzle's own section here, not from the command line.
    EXPECT_NE(pocket.output.find("    2-token: 0 found         \n\n"), std::string::npos)
        << pocket.output;
    EXPECT_NE(pocket.output.find("\nSolution pushes: 2\n"), std::string::npos);
    const ProgramResult solved =
        solve("#######\n#@*** #\n#######\n[Setup]\nLabel=Solved\nMaxPushes=0\n");
    // A limit of 0 pushes still allows the empty solution, which counts as solved with status 0.
    EXPECT_NE(solved.output.find("\nSolution pushes: 0\n"), std::string::npos) << solved.output;
    EXPECT_EQ(solved.exitStatus, 0);
}

// The expected counts hold for both builds, as these small grids stay far below either cell limit.
INSTANTIATE_TEST_SUITE_P(Builds, DeadEnds, testing::ValuesIn(SolverBuilds), buildName);

} // namespace
} // namespace kravix::e2e
