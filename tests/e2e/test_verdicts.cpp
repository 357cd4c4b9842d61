// What a user reads of a search, line by line: the push-limit loop, the verdicts, progress
// reports, keys, the run log's puzzle summary and the summary log.
#include "solver_builds.h"
#include "support/mazes.h"
#include "support/replay.h"

#include <sstream>

namespace kravix::e2e {
namespace {

/// A lone token in a corridor, `pushes` cells from its home.
std::string corridor(const std::string& label, int pushes, const std::string& setup = "") {
    // Both wall rows are as wide as the middle one: "#@$", pushes - 1 spaces and ".#" add up to
    // pushes + 4. For 8 pushes that is 12 columns, with the token in column 2 and its home in
    // column 10. `pushes` must be at least 1, as the unsigned subtraction below would wrap at 0.
    const std::string wall(static_cast<std::size_t>(pushes) + 4, '#');
    return wall + "\n#@$" + std::string(static_cast<std::size_t>(pushes) - 1, ' ') + ".#\n" + wall +
           "\n[Setup]\nLabel=" + label + "\n" + setup + "\n";
}

/// Two tokens in a room, one already home: five pushes, exactly the push limit.
const std::string Room = "#########\n#@$    .#\n#*      #\n#########\n[Setup]\nLabel=Room\n"
                         "MaxPushes=5\n";

// The helpers build the expected text from build(), because the cell size of a build changes the
// M= figure. A test can then compare whole outputs instead of fragments.
class Verdicts : public SolveRun {
protected:
    bool wide() const { return build().cellLimit > 255; }
    /// The state capacity that 128 MB give for n tokens, before any table is charged.
    unsigned capacity(unsigned n) const { return (128u << 20) / (wide() ? 2 * n + 20 : n + 17); }
    // The tests feed `made` as a running total over the rounds of the push-limit loop, while
    // `stored` starts again with each round.
    std::string stats(int limit, int made, unsigned capacity, int stored, int pruned = 0) const {
        return "D=" + std::to_string(limit) + "  T=" + std::to_string(made) +
               "  M=" + std::to_string(capacity) + "  U=" + std::to_string(stored) +
               "  R=" + std::to_string(pruned) + "\n";
    }
    std::string maze(const std::string& label, const std::string& rows) const {
        return "\n" + label + "\n" + rows + "\n";
    }
};

// A push moves a token by one cell, so the parity of the push count is fixed by the start and the
// homes. A limit of the wrong parity cannot succeed, hence the steps of two.
TEST_P(Verdicts, TheLimitStepsByTwoWithTheParityOfTheSolution) {
    // The two lengths cover both parities. They also straddle a line of the push list, which holds
    // eight entries: the ninth push of "Nine" goes onto a second line.
    const ProgramResult result = solve(corridor("Eight", 8) + corridor("Nine", 9));
    // With one token a state takes 22 bytes in a wide build and 18 otherwise, so 128 MB give
    // 6100805 or 7456540 states.
    const unsigned m = capacity(1);
    // The first round makes no push and so prints its verdict without a statistics line. After
    // that T adds up the limits: 2, 2+4=6, 6+6=12, 12+8=20.
    const std::string eight =
        maze("Eight", "############\n#@$       .#\n############\n") +
        "Minimum pushes required: 1\n\n"
        "No solution\n\n" +
        stats(2, 2, m, 2) + "No solution\n\n" + stats(4, 6, m, 4) + "No solution\n\n" +
        stats(6, 12, m, 6) + "No solution\n\n" + stats(8, 20, m, 8) +
        "\nSolution pushes: 8\n"
        "   2,1R    3,1R    4,1R    5,1R    6,1R    7,1R    8,1R    9,1R \n\n"
        "Solution moves: 8\nRRRRR RRR\n\n*** SOLVED ***\nTime elapsed: <t>s\n";
    // The odd distance matches the bound of 1, so the first round already pushes and has a
    // statistics line. T runs 1, 1+3=4, 4+5=9, 9+7=16, 16+9=25.
    const std::string nine =
        maze("Nine", "#############\n#@$        .#\n#############\n") +
        "Minimum pushes required: 1\n\n" + stats(1, 1, m, 1) + "No solution\n\n" +
        stats(3, 4, m, 3) + "No solution\n\n" + stats(5, 9, m, 5) + "No solution\n\n" +
        stats(7, 16, m, 7) + "No solution\n\n" + stats(9, 25, m, 9) +
        "\nSolution pushes: 9\n"
        "   2,1R    3,1R    4,1R    5,1R    6,1R    7,1R    8,1R    9,1R \n"
        "  10,1R \n\n"
        "Solution moves: 9\nRRRRR RRRR\n\n*** SOLVED ***\nTime elapsed: <t>s\n";
    // Comparing the whole output also pins the order of the parts and shows that nothing else is
    // printed between them. The total time follows the last puzzle of a run with several.
    EXPECT_EQ(masked(result.output), opening() + eight + nine + "Total time elapsed: <t>s\n");
    EXPECT_EQ(result.exitStatus, 0);
}

// One token is home and one home stays empty, which still counts as solved. The push and move
// lists are empty but keep their headings, and a run of a single puzzle has no total time line.
TEST_P(Verdicts, ASolvedPuzzleNeedsNoPush) {
    const ProgramResult result = solve("#####\n#@*.#\n#####\n[Setup]\nLabel=Done\n");
    EXPECT_EQ(masked(result.output), opening() + maze("Done", "#####\n#@*.#\n#####\n") +
                                         "Minimum pushes required: 0\n\n"
                                         "\n"
                                         "Solution pushes: 0\n\n\n"
                                         "Solution moves: 0\n\n"
                                         "*** SOLVED ***\nTime elapsed: <t>s\n");
}

TEST_P(Verdicts, NothingToDoAndNoSolution) {
    // In "Nothing" MinPushes lies above MaxPushes, so no limit is left to try. In "Short" the
    // token is two cells from home and the limit of 1 stops one push before the solution.
    const ProgramResult result =
        solve(corridor("Nothing", 2, "MinPushes=10\nMaxPushes=5\n") +
              "#######\n#@ $ .#\n#######\n[Setup]\nLabel=Short\nMaxPushes=1\n");
    // Both puzzles end with the same "Search complete" verdict, which names MaxPushes and not the
    // last limit tried: "Nothing" says 5 although no round ran.
    EXPECT_EQ(masked(result.output),
              opening() + maze("Nothing", "######\n#@$ .#\n######\n") +
                  "Minimum pushes required: 1\n"
                  "Nothing to do!\n\n"
                  "Search complete (to 5 pushes): No solution\nTime elapsed: <t>s\n" +
                  maze("Short", "#######\n#@ $ .#\n#######\n") +
                  "Minimum pushes required: 1\n\n"
                  "No solution\n\n\n"
                  "Search complete (to 1 pushes): No solution\nTime elapsed: <t>s\n"
                  "Total time elapsed: <t>s\n");
    // A puzzle without a solution is a result and not a failure of the run, so the exit status
    // stays 0.
    EXPECT_EQ(result.exitStatus, 0);
}

TEST_P(Verdicts, ProgressReportsCarryTheFirstPushes) {
    // Reports come at T=2, 4 and 6, as T counts on across the rounds. The first falls on the last
    // push of limit 2, so its statistics line appears twice: once for the report and once for the
    // end of the round. The same happens at T=6 with limit 4.
    const ProgramResult result = solve(corridor("Reports", 4, "PushesPerProgressDisplay=2\n"));
    const unsigned m = capacity(1);
    EXPECT_EQ(masked(result.output),
              opening() + maze("Reports", "########\n#@$   .#\n########\n") +
                  "Minimum pushes required: 1\n\n"
                  "No solution\n\n" +
                  stats(2, 2, m, 2) + "First pushes: 2,1R 3,1R \n\n" + stats(2, 2, m, 2) +
                  "No solution\n\n" + stats(4, 4, m, 2) + "First pushes: 2,1R 3,1R \n\n" +
                  stats(4, 6, m, 4) + "First pushes: 2,1R 3,1R 4,1R 5,1R \n\n" + stats(4, 6, m, 4) +
                  "\nSolution pushes: 4\n   2,1R    3,1R    4,1R    5,1R \n\n"
                  "Solution moves: 4\nRRRR\n\n*** SOLVED ***\nTime elapsed: <t>s\n");
}

TEST_P(Verdicts, TheRunLogHoldsTheSummaryAndTheSummaryLogOneLinePerPuzzle) {
    dir.write("Kravix.ini", "[General]\nLogFileName=run.log\n");
    // The text added to Room continues its [Setup] section, so the second Label replaces the
    // first. The second puzzle needs 3 pushes but may make only 2, which gives the summary log one
    // solved and one unsolved row.
    const ProgramResult result = solve(Room + "_PallLog=on\nLabel=Room with spaces\n\n" +
                                       corridor("Unsolved", 3, "MaxPushes=2\n_PallLog=on\n"));
    EXPECT_EQ(result.exitStatus, 0);
    const unsigned m = capacity(2);
    // These lines are the same for both puzzles, as neither sets any of them. MaxPushes differs
    // and is therefore added in each comparison.
    const std::string summary = std::string("    DeadEndGroupSize = 3\n"
                                            "   OptimizationLevel = 8\n"
                                            " DynamicOptimization = ON\n"
                                            "  StateStoragePeriod = 1\n"
                                            "           MinPushes = 0\n");
    const std::string log = masked(dir.read("run.log"));
    const std::string roomPart = "\n" + summary + "           MaxPushes = 5\n" +
                                 "           Maze grid : 9 x 4\n              Tokens : 2\n"
                                 "             X cells : 2\n          Max states : " +
                                 std::to_string(m) + "\n\nRoom with spaces\n";
    EXPECT_NE(log.find(logOpening() + roomPart), std::string::npos) << log;
    EXPECT_NE(log.find("\n*** SOLVED ***\nTime elapsed: <t>s\n\n" + summary +
                       "           MaxPushes = 2\n           Maze grid : 7 x 3\n"),
              std::string::npos)
        << log;
    // The push-limit loop stays off the run log; the closing statistics line does not.
    EXPECT_EQ(log.find("No solution\n\n"), std::string::npos) << log;
    // The bound equals the solution length here, so the first limit succeeds and T=5 shows that no
    // push was wasted.
    EXPECT_NE(log.find("Minimum pushes required: 5\n\nD=5  T=5  M="), std::string::npos) << log;
    EXPECT_EQ(log.substr(log.size() - 2), "\n\n");

    const std::string pall = dir.read("Pall.log");
    const auto rows = lines(pall);
    ASSERT_EQ(rows.size(), 2u) << pall;
    // The first eight characters hold a time, which differs from run to run, so the fixed part is
    // compared from there on. An unsolved puzzle leaves out the three numbers and goes straight to
    // its label.
    EXPECT_EQ(rows[0].substr(8), "       5           5           0  ;Room with spaces");
    EXPECT_EQ(rows[1].substr(8), "  ;Unsolved");
    // The time itself is only checked for characters that can belong to a number.
    for (const std::string& row : rows)
        EXPECT_EQ(row.substr(0, 8).find_first_not_of(" 0123456789.e-+"), std::string::npos);
}

TEST_P(Verdicts, AnotherKeyShowsTheDepthAndTheBoard) {
    const ProgramResult result = solve(Room, {}, "x");
    // The report comes after a single push: the token has moved from column 2 to 3 and the pusher
    // stands where it was. The text starts behind the M= figure, which depends on the build.
    const std::string report = "  U=1  R=0\nFirst pushes: 2,1R \n\n1 pushes\n#########\n"
                               "# @$   .#\n#*      #\n#########\n\n";
    const auto at = result.output.find(report);
    ASSERT_NE(at, std::string::npos) << result.output;
    // Both searches run backwards from the report. Equal positions mean that the nearest bound
    // line is followed at once by D=5 T=1, with no other output in between.
    EXPECT_EQ(result.output.rfind("Minimum pushes required: 5\n\nD=5  T=1  M=", at),
              result.output.rfind("Minimum pushes required: ", at));
    // One key gives one report. The later "Solution pushes: 5" does not match, since a colon
    // follows its "pushes".
    EXPECT_EQ(result.output.find(" pushes\n", at + report.size()), std::string::npos);
    EXPECT_NE(result.output.find("\nSolution pushes: 5\n"), std::string::npos);
}

TEST_P(Verdicts, CtrlQAbortsOnlyThePuzzleItIsPressedIn) {
    // The input holds one Ctrl+Q (0x11) for three puzzles, so only the first may be cut short.
    const ProgramResult result = solve(Room + "\n" + Room + "\n" + corridor("Last", 2), {}, "\x11");
    const auto first = result.output.find("<aborted by user>\n");
    ASSERT_NE(first, std::string::npos) << result.output;
    // The inner search finds the first title and the outer one, starting a character later, the
    // second. The verdict must come before that second title.
    EXPECT_LT(first, result.output.find("\nRoom\n", result.output.find("\nRoom\n") + 1));
    std::size_t solved = 0;
    for (std::size_t at = 0; (at = result.output.find("*** SOLVED ***", at)) != std::string::npos;
         ++at)
        ++solved;
    // The second Room and "Last" are still solved after the abort.
    EXPECT_EQ(solved, 2u);
    EXPECT_EQ(result.exitStatus, 0);
}

// Two tokens at home in a closed pocket join the loose one, which gives the dead-end analysis
// groups of two to look at. The one key must end both that analysis and the push search after it.
TEST_P(Verdicts, CtrlQDuringTheDeadEndSearchAbortsTheFirstIteration) {
    const ProgramResult result =
        solve("##########\n#@ $ .#**#\n##########\n[Setup]\nLabel=Pocket\n", {}, "\x11");
    // The push search makes its first push and then stops at the first progress check.
    const std::string expected = "    2-token: 0 found         \n    <truncated by user>\n\n"
                                 "D=2  T=1  M=";
    const auto at = result.output.find(expected);
    ASSERT_NE(at, std::string::npos) << result.output;
    EXPECT_NE(result.output.find("  U=1  R=0\n\n<aborted by user>\nTime elapsed: ", at),
              std::string::npos)
        << result.output;
}

// The token is at home but blocks the doorway, with the pusher on the left and the termination
// cell on the right. One push would leave it off a home, so it takes two, to the second home. The
// pusher stops at 5,2, from where 6,1 can be reached.
TEST_P(Verdicts, TheTerminationCellKeepsTheSearchPushing) {
    const std::string grid = "########\n#   #  #\n#@  * .#\n#   #  #\n########\n";
    const ProgramResult result = solve(grid + "[Setup]\nLabel=Door\nTerminationCell=6,1\n");
    EXPECT_NE(result.output.find("Minimum pushes required: 0\n\nNo solution\n\n"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("\nSolution pushes: 2\n   4,2R    5,2R \n\n"
                                 "Solution moves: 4\nrrRR\n\n*** SOLVED ***\n"),
              std::string::npos)
        << result.output;
}

TEST_P(Verdicts, ThousandsOfPushesDeep) {
    // The maze below has 69 rows of 127 columns, 8763 cells in all.
    if (!wide())
        GTEST_SKIP() << "a maze of thousands of cells needs 16-bit cells";
    // An odd count of corridors ends moving right.
    const int corridors = 17;
    // For 17 corridors this is 121 + 4 + 15 * 124 + 121 = 2106. MinPushes is then 2104, which has
    // the parity of the solution.
    const int pushes = support::serpentinePushes(corridors);
    const std::string grid = support::serpentine(corridors);
    dir.write("p.txt", grid + "[Setup]\nLabel=Serpentine\n");
    // The bound of a lone token says little, so the search starts near the answer.
    const ProgramResult result = run({"p.txt", "MinPushes=" + std::to_string(pushes - 2)});
    ASSERT_NE(result.output.find("\nSolution pushes: " + std::to_string(pushes) + "\n"),
              std::string::npos)
        << result.output.substr(0, 2000);
    std::vector<std::string> rows = lines(grid);
    // Replaying the printed moves on the original grid checks the solution without relying on the
    // solver's own count.
    const auto replay = support::replayMoves(rows, support::movesFromOutput(result.output));
    EXPECT_TRUE(replay.ok) << replay.error;
    EXPECT_EQ(replay.pushes, pushes);
}

// The tokens start in columns 2, 4, 6, 8 and 10 (sum 30) and the homes are columns 45 to 49 (sum
// 235), so the distances add up to 205. The grid of 51 by 5 has 255 cells, few enough for 8-bit
// cell numbers.
TEST_P(Verdicts, MoreThanTwoHundredPushesInTheSmallBuild) {
    // Five tokens, every other cell, each pushed along the corridor to the homes at its end.
    const std::string middle = "#@$ $ $ $ $" + std::string(34, ' ') + ".....#";
    const std::string wall(51, '#'), open = "#" + std::string(49, ' ') + "#";
    const std::string grid = wall + "\n" + open + "\n" + middle + "\n" + open + "\n" + wall + "\n";
    const ProgramResult result = solve(grid + "[Setup]\nLabel=Train\n");
    ASSERT_NE(result.output.find("Minimum pushes required: 205\n"), std::string::npos)
        << result.output;
    ASSERT_NE(result.output.find("\nSolution pushes: 205\n"), std::string::npos) << result.output;
    const auto replay = support::replayMoves(lines(grid), support::movesFromOutput(result.output));
    EXPECT_TRUE(replay.ok) << replay.error;
    EXPECT_EQ(replay.pushes, 205);
}

TEST_P(Verdicts, MemoryPressureDiscardsStatesAndStillFindsTheOptimum) {
    if (!wide())
        GTEST_SKIP() << "the smaller states of the 8-bit build all fit";
    // Eight tokens in an open room. A lower bound that assigns at most four tokens exactly is
    // weak here, so the search stores many states, more than the smallest budget holds.
    const std::string grid = "################\n"
                             "#              #\n"
                             "#  $     .     #\n"
                             "#.@    $    $  #\n"
                             "#             .#\n"
                             "#  .           #\n"
                             "#.      $      #\n"
                             "#              #\n"
                             "#  $           #\n"
                             "#              #\n"
                             "#  $  $  .     #\n"
                             "#          .   #\n"
                             "################\n";
    dir.write("p.txt", grid + "[Setup]\nLabel=Pressure\nDeadEndGroupSize=1\n");
    // Both runs read the same file and differ only in their arguments, so a different push count
    // could only come from the smaller budget or the lower optimization level.
    const ProgramResult lean = run({"p.txt", "AvailableMemoryMBytes=1", "OptimizationLevel=4"});
    const ProgramResult ample = run({"p.txt"});
    EXPECT_NE(lean.output.find("\nMaximum states reached: discarding all; DynamicOptimization "
                               "turned off\n"),
              std::string::npos)
        << lean.output;
    EXPECT_NE(lean.output.find("\nInfo: State storage capacity was exceeded on "),
              std::string::npos);
    EXPECT_NE(lean.output.find(" occasions\nInfo: Dynamic optimization was turned off due to "
                               "insufficient memory\n"),
              std::string::npos);
    EXPECT_EQ(ample.output.find("Info: "), std::string::npos);
    // Gives -1 when no solution was printed, so a failed search shows up as a wrong count. The 17
    // is the length of "Solution pushes: ".
    const auto pushes = [](const std::string& out) {
        const auto at = out.find("Solution pushes: ");
        return at == std::string::npos ? -1 : std::stoi(out.substr(at + 17));
    };
    EXPECT_EQ(pushes(ample.output), 29);
    // Discarding states may cost repeated work, but it must not cost the optimum: both runs have
    // to arrive at 29.
    EXPECT_EQ(pushes(lean.output), 29);
    const auto replay = support::replayMoves(lines(grid), support::movesFromOutput(lean.output));
    EXPECT_TRUE(replay.ok) << replay.error;
}

// Each test runs once for each entry of SolverBuilds, which is why expected figures are taken from
// build() and not written out.
INSTANTIATE_TEST_SUITE_P(Builds, Verdicts, testing::ValuesIn(SolverBuilds), buildName);

} // namespace
} // namespace kravix::e2e
