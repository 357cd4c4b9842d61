// Moves=fewest: among the solutions with the proved fewest pushes, one with the fewest moves, as
// a search ordered by pushes and then moves finds them; Moves=any is the solver as before.
#include "solver_builds.h"
#include "support/fixture_puzzles.h"
#include "support/reference_solver.h"
#include "support/replay.h"

#include <algorithm>
#include <filesystem>

namespace kravix::e2e {
namespace {

using kravix::support::fewestPushesThenMoves;
using kravix::support::FixturePuzzle;
using kravix::support::movesFromOutput;
using kravix::support::replayMoves;

// Runs each solver build on puzzle files under different Moves settings and compares what it
// prints and writes with independent results. A test passes an ini text and puzzles through the
// fixture to the solver, cuts the console text into puzzles where there are several, and picks the
// push and move counts out of it. Those counts are held against a reference search, and the
// printed moves are replayed on the grid, so the solver's own claims are not taken on trust. Runs
// within one test share a directory, so logs and solution files are removed between cases.
constexpr const char* ProvedLine =
    "\n*** SOLVED ***\nFewest moves among the fewest-push solutions\n";
constexpr const char* StoppedLine =
    "\n*** SOLVED ***\nMoves not proved fewest: the search was stopped\n";

// The path starts at the source tree, so the tests find their puzzles whatever directory they are
// started in.
std::string fixture(const std::string& name) {
    return kravix::support::readWholeFile(std::string(KRAVIX_SOURCE_DIR) + "/" + name);
}

/// The number after `label` in the output, or -1.
int numberAfter(const std::string& out, const std::string& label) {
    // Only the first match counts, so a caller with several puzzles must pass one puzzle's part.
    // With "\nSolution pushes: 8\n" the conversion starts at the 8 and stops at the line feed. A
    // label with no number behind it makes std::stoi throw.
    const std::size_t at = out.find(label);
    return at == std::string::npos ? -1 : std::stoi(out.substr(at + label.size()));
}
int solutionPushes(const std::string& out) {
    // The leading line feed in the label ties the match to the start of a line.
    return numberAfter(out, "\nSolution pushes: ");
}
int solutionMoves(const std::string& out) {
    return numberAfter(out, "\nSolution moves: ");
}

class FewestMoves : public SolveRun {
protected:
    // Replaces the ini that SetUp wrote, so no setting carries over from an earlier run in the
    // same test. Other files in the directory stay.
    ProgramResult solveWith(const std::string& ini, const std::string& text,
                            const std::vector<std::string>& items = {}) {
        dir.write("Kravix.ini", ini);
        return solve(text, items);
    }
};

TEST_P(FewestMoves, QuickCollectionsHaveTheReferenceMovesAndTheSamePushes) {
    for (const char* file :
         {"tests/fixtures/microban-quick.txt", "tests/fixtures/boxoban-quick.txt"}) {
        SCOPED_TRACE(file);
        const std::string text = fixture(file);
        const auto puzzles = kravix::support::fixturePuzzles(text);
        // The same puzzles under the default setting give the baseline for pushes and for the text
        // before the statistics.
        const auto any = puzzleOutputs(solveWith("[General]\n", text).output);
        const ProgramResult result = solveWith("[General]\nMoves=fewest\n", text);
        EXPECT_EQ(result.exitStatus, 0);
        const auto fewest = puzzleOutputs(result.output);
        // Both sizes must match before the loop, which uses one index for all three lists.
        ASSERT_EQ(fewest.size(), puzzles.size());
        ASSERT_EQ(any.size(), puzzles.size());
        int saved = 0;
        for (std::size_t i = 0; i < puzzles.size(); ++i) {
            const FixturePuzzle& puzzle = puzzles[i];
            const std::string& out = fewest[i];
            SCOPED_TRACE(puzzle.label);
            EXPECT_NE(out.find(ProvedLine), std::string::npos) << out;
            const auto reference = fewestPushesThenMoves(puzzle.grid, 200);
            EXPECT_EQ(solutionPushes(out), solutionPushes(any[i]));
            EXPECT_EQ(solutionPushes(out), reference.first);
            EXPECT_EQ(solutionMoves(out), reference.second) << out;
            const std::string moves = movesFromOutput(out);
            // The printed move string has one character per move, so its length must equal the
            // stated count.
            EXPECT_EQ(static_cast<int>(moves.size()), solutionMoves(out));
            const auto replay = replayMoves(puzzle.grid, moves);
            EXPECT_TRUE(replay.ok) << replay.error;
            EXPECT_EQ(replay.pushes, reference.first);
            // Sums how many moves the setting saves over the default. Without a saving somewhere,
            // the test could pass even if the setting changed nothing but the message.
            saved += solutionMoves(any[i]) - solutionMoves(out);
            // Only the moves change: what comes before the statistics is the same.
            EXPECT_EQ(out.substr(0, out.find("\nD=")), any[i].substr(0, any[i].find("\nD=")));
        }
        // The collections have puzzles whose first solution walks more than it must.
        EXPECT_GT(saved, 0);
    }
}

TEST_P(FewestMoves, AnyAbsentOrEmptyIsTheDefaultSolverByteForByte) {
    const std::string text = fixture("tests/fixtures/microban-quick.txt");
    // Masking takes out elapsed times, which differ between runs of the same solver.
    const std::string plain = masked(solveWith("[General]\n", text).output);
    // The value is read without regard to case, surrounding blanks or a comment after a semicolon,
    // and the key has no effect under [Setup].
    for (const char* ini : {"[General]\nMoves=any\n", "[General]\nMoves=\n",
                            "[General]\nMoves= ANY ; as before\n", "[Setup]\nMoves=fewest\n"}) {
        SCOPED_TRACE(ini);
        const ProgramResult result = solveWith(ini, text);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(masked(result.output), plain);
    }
    // The other outputs are compared with this one, so a single search covers them too.
    EXPECT_EQ(plain.find("Fewest moves"), std::string::npos);
}

TEST_P(FewestMoves, ABadValueEndsTheRunBeforeAnyPuzzle) {
    // The second case has two bad values: both are reported in one run, Threads first although
    // Moves stands first in the ini.
    const struct {
        const char* ini;
        const char* message;
    } cases[] = {
        {"[General]\nMoves=least\n",
         "Error: Value \"least\" of Moves is invalid [expected: \"any\" or \"fewest\"]\n"},
        {"[General]\nMoves=on\nThreads=x\n",
         "Error: Invalid value syntax for Threads [expected: number]\n"
         "Error: Value \"on\" of Moves is invalid [expected: \"any\" or \"fewest\"]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        const ProgramResult result = solveWith(c.ini, "#######\n#@ $ .#\n#######\n");
        EXPECT_EQ(result.exitStatus, 6);
        // Comparing the whole output also shows that neither the key hint nor any puzzle text was
        // printed.
        EXPECT_EQ(result.output, std::string(build().banner) + c.message);
    }
}

TEST_P(FewestMoves, OnlyProvedPushesGetTheMoveSearchAndTheFileSaysWhich) {
    // Microban 1: eight pushes at best, ten found first from a limit of 12.
    const std::string microban1 = "######\n# .###\n#  ###\n#*@  #\n#  $ #\n#  ###\n######\n";
    const struct {
        const char* what;
        std::vector<std::string> items;
        const char* note;
        bool proved;
    } cases[] = {
        {"from the bound", {}, " (push-optimal, fewest moves)", true},
        {"MinPushes above the bound", {"mi=12"}, " (shortest found from MinPushes 12)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramResult result =
            solveWith("[General]\nMoves=fewest\nSolutionFileName=s.sok\n", microban1, c.items);
        EXPECT_EQ(result.exitStatus, 0);
        const std::string& out = result.output;
        // With mi=12 the ten-push solution is not proved shortest, so neither message about moves
        // may appear: the move search was not stopped, it never began.
        EXPECT_EQ(out.find(ProvedLine) != std::string::npos, c.proved) << out;
        EXPECT_EQ(out.find("Moves not proved"), std::string::npos);
        const std::string file = dir.read("s.sok");
        // The counts come from the console text, so the file must agree with it. In the first case
        // the line starts "Solution 8 pushes, " and ends with the note.
        const std::string head = "Solution " + std::to_string(solutionPushes(out)) + " pushes, " +
                                 std::to_string(solutionMoves(out)) + " moves" + c.note + "\n";
        EXPECT_NE(file.find(head), std::string::npos) << file;
        // A file left behind could satisfy the next case's check.
        std::filesystem::remove(dir.path() / "s.sok");
    }
}

// XSokoban 55: the fewest pushes come within a moment (two thirds of a second even under the
// sanitizers), the moves take far longer (over half a minute on four threads), so a limit of five
// seconds stops the move phase with the best solution that it has, on one thread or four.
TEST_P(FewestMoves, ATimeLimitInTheMoveSearchKeepsTheBestSolutionSoFar) {
    const auto puzzles = kravix::support::fixturePuzzles(fixture("levels/xsokoban90.txt"));
    const auto level = std::find_if(puzzles.begin(), puzzles.end(), [](const FixturePuzzle& p) {
        return p.label == "XSokoban 55";
    });
    ASSERT_NE(level, puzzles.end());
    std::string text;
    // Only the grid is passed on, so the run holds this one puzzle without its label.
    for (const std::string& row : level->grid)
        text += row + "\n";
    const struct {
        const char* ini;
        bool fewest;
    } cases[] = {
        {"[General]\nPuzzleSeconds=5\nLogFileName=run.log\n", false},
        {"[General]\nPuzzleSeconds=5\nMoves=fewest\nLogFileName=run.log\n", true},
        {"[General]\nPuzzleSeconds=5\nMoves=fewest\nThreads=4\nLogFileName=run.log\n", true},
    };
    // Set by the first case and read by the second, so the default run must stay first in the
    // table.
    int anyMoves = -1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        const ProgramResult result = solveWith(c.ini, text);
        EXPECT_EQ(result.exitStatus, 0);
        const std::string& out = result.output;
        EXPECT_EQ(out.find(StoppedLine) != std::string::npos, c.fewest) << out;
        EXPECT_EQ(dir.read("run.log").find(StoppedLine) != std::string::npos, c.fewest);
        EXPECT_EQ(out.find("Fewest moves"), std::string::npos);
        // Running out of time in the move phase still counts as solved: exit status 0, and no time
        // limit message.
        EXPECT_EQ(out.find("time limit reached"), std::string::npos);
        EXPECT_EQ(solutionPushes(out), 120);
        // One thread starts the moves from the solution that the push search printed alone.
        if (!c.fewest) {
            anyMoves = solutionMoves(out);
        } else if (std::string(c.ini).find("Threads") == std::string::npos) {
            EXPECT_LE(solutionMoves(out), anyMoves);
        }
        const auto replay = replayMoves(level->grid, movesFromOutput(out));
        EXPECT_TRUE(replay.ok) << replay.error;
        EXPECT_EQ(replay.pushes, 120);
        // Otherwise the stopped message in the second case's log could satisfy the check of the
        // third.
        std::filesystem::remove(dir.path() / "run.log");
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, FewestMoves, testing::ValuesIn(SolverBuilds), buildName);

} // namespace
} // namespace kravix::e2e
