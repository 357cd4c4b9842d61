// The solver from puzzle to verdict: push-optimal solutions that replay, on real collections
// and on small fixtures whose whole output is compared.
#include "solver_builds.h"
#include "support/fixture_puzzles.h"
#include "support/reference_solver.h"
#include "support/replay.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace kravix::e2e {
namespace {

using kravix::support::fewestPushes;
using kravix::support::movesFromOutput;
using kravix::support::replayMoves;

using kravix::support::FixturePuzzle;

std::string fixture(const std::string& name) {
    return kravix::support::readWholeFile(std::string(KRAVIX_SOURCE_DIR) + "/tests/fixtures/" +
                                          name);
}

std::vector<FixturePuzzle> puzzlesOf(const std::string& text) {
    return kravix::support::fixturePuzzles(text);
}

int solutionPushes(const std::string& output) {
    const std::size_t at = output.find("Solution pushes: ");
    return at == std::string::npos ? -1 : std::stoi(output.substr(at + 17));
}

std::map<std::string, int> optimalCounts() {
    return kravix::support::optimalPushes(fixture("optimal.tsv"));
}

/// The T statistic of the closing statistics line of one puzzle's output.
std::uint64_t pushesMade(const std::string& out) {
    const std::size_t verdict = out.find("\nSolution pushes: ");
    const std::size_t at = out.rfind("\nD=", verdict);
    const std::size_t t = out.find("  T=", at);
    return at == std::string::npos || t == std::string::npos ? 0 : std::stoull(out.substr(t + 4));
}

/// The recorded sum of the T statistics of a fixture file: it moves only when the search
/// behaves differently, so a change that should only make the solver faster must keep it.
std::uint64_t recordedFingerprint(const std::string& program, const std::string& file) {
    for (const std::string& line : lines(fixture("fingerprint.txt"))) {
        std::istringstream in(line);
        std::string name, level;
        std::uint64_t sum = 0;
        if (in >> name >> level >> sum && name == program && level == file)
            return sum;
    }
    return 0;
}

/// Every puzzle of the file is solved with its proven push count, and the printed moves
/// replay on the puzzle with exactly that many pushes and every token home. Answers the sum
/// of the T statistics.
std::uint64_t expectOptimalSolutions(const ProgramResult& result, const std::string& text) {
    const auto optimal = optimalCounts();
    const auto puzzles = puzzlesOf(text);
    const auto outputs = puzzleOutputs(result.output);
    EXPECT_EQ(outputs.size(), puzzles.size()) << result.output;
    if (outputs.size() != puzzles.size())
        return 0;
    EXPECT_EQ(result.exitStatus, 0);
    std::uint64_t fingerprint = 0;
    for (std::size_t i = 0; i < puzzles.size(); ++i) {
        const FixturePuzzle& puzzle = puzzles[i];
        const std::string& out = outputs[i];
        SCOPED_TRACE(puzzle.label);
        EXPECT_NE(out.find("\n*** SOLVED ***\n"), std::string::npos) << out;
        const int pushes = solutionPushes(out);
        if (optimal.count(puzzle.label)) {
            EXPECT_EQ(pushes, optimal.at(puzzle.label));
        }
        const auto replay = replayMoves(puzzle.grid, movesFromOutput(out));
        EXPECT_TRUE(replay.ok) << replay.error;
        EXPECT_EQ(replay.pushes, pushes);
        fingerprint += pushesMade(out);
    }
    return fingerprint;
}

class Solving : public SolveRun {};

TEST_P(Solving, QuickCollectionsOptimallyWithTheRecordedFingerprint) {
    for (const char* file : {"microban-quick.txt", "boxoban-quick.txt"}) {
        SCOPED_TRACE(file);
        const std::string text = fixture(file);
        const std::uint64_t fingerprint = expectOptimalSolutions(solve(text), text);
        EXPECT_EQ(fingerprint, recordedFingerprint(build().name, file))
            << build().name << ' ' << file << ' ' << fingerprint;
    }
}

/// The number after "Minimum pushes required: " in one puzzle's output.
int firstBound(const std::string& out) {
    const std::size_t at = out.find("Minimum pushes required: ");
    return at == std::string::npos ? -1 : std::stoi(out.substr(at + 25));
}

// A stronger bound changes the search but never a solution: every count stays the proven one,
// and no first bound falls below that of the usual bound. On these small puzzles the usual
// bound is an exact assignment already, so only the groups raise it.
TEST_P(Solving, StrongerBoundsKeepTheFewestPushesAndRaiseTheFirstBound) {
    const struct {
        const char* ini;
        bool raises;
    } settings[] = {
        {"[General]\nGroupBound=on\n", true},
        {"[General]\nStrongBound=on\n", false},
        {"[General]\nStrongBound=on\nGroupBound=on\nThreads=4\n", true},
    };
    for (const auto& setting : settings) {
        SCOPED_TRACE(setting.ini);
        unsigned raised = 0;
        for (const char* file : {"microban-quick.txt", "boxoban-quick.txt"}) {
            SCOPED_TRACE(file);
            const std::string text = fixture(file);
            const auto usual = puzzleOutputs(solve(text).output);
            dir.write("Kravix.ini", setting.ini);
            const ProgramResult result = solve(text);
            dir.write("Kravix.ini", "[General]\n");
            expectOptimalSolutions(result, text);
            const auto stronger = puzzleOutputs(result.output);
            ASSERT_EQ(stronger.size(), usual.size());
            for (std::size_t i = 0; i < usual.size(); ++i) {
                EXPECT_GE(firstBound(stronger[i]), firstBound(usual[i])) << stronger[i];
                raised += firstBound(stronger[i]) > firstBound(usual[i]);
            }
        }
        if (setting.raises) {
            EXPECT_GT(raised, 0u);
        }
    }
}

// Tunnel macros change the search but never a solution: every count stays the proven one, the
// printed moves replay push by push, and the pushes made fall. The group bound, which tests the
// positions inside a macro too, keeps its counts with them.
TEST_P(Solving, TunnelMacrosKeepTheFewestPushesAndSparePushes) {
    for (const char* file : {"microban-quick.txt", "boxoban-quick.txt"}) {
        SCOPED_TRACE(file);
        const std::string text = fixture(file);
        dir.write("Kravix.ini", "[General]\nTunnelMacros=on\n");
        const ProgramResult result = solve(text);
        dir.write("Kravix.ini", "[General]\nTunnelMacros=on\nGroupBound=on\n");
        const ProgramResult grouped = solve(text);
        dir.write("Kravix.ini", "[General]\n");
        EXPECT_LT(expectOptimalSolutions(result, text), recordedFingerprint(build().name, file));
        expectOptimalSolutions(grouped, text);
    }
}

// Corral pruning changes the search but never a solution. Each puzzle's output gains one line,
// right after its closing statistics, with the positions it pruned among those it decided.
TEST_P(Solving, CorralPruningKeepsTheFewestPushesAndCountsWhatItPruned) {
    const std::string line = "\nPositions cut by corrals: ";
    std::uint64_t pruned = 0;
    for (const char* file : {"microban-quick.txt", "boxoban-quick.txt"}) {
        SCOPED_TRACE(file);
        const std::string text = fixture(file);
        dir.write("Kravix.ini", "[General]\nCorralPruning=on\n");
        const ProgramResult result = solve(text);
        dir.write("Kravix.ini", "[General]\n");
        expectOptimalSolutions(result, text);
        for (const std::string& out : puzzleOutputs(result.output)) {
            // The line follows the closing statistics and ends the puzzle's output.
            const std::size_t at = out.find(line);
            ASSERT_NE(at, std::string::npos) << out;
            EXPECT_EQ(out.rfind("\nD=", at), out.rfind('\n', at - 1)) << out;
            EXPECT_EQ(out.find("corrals"), out.rfind("corrals")) << out;
            unsigned long long cut = 0, of = 0;
            char end[3] = {};
            ASSERT_EQ(
                std::sscanf(out.c_str() + at + line.size(), "%llu of %llu%2c", &cut, &of, end), 3)
                << out;
            EXPECT_EQ(std::string(end, 2), "\n\n") << out;
            EXPECT_LE(cut, of) << out;
            pruned += cut;
        }
        EXPECT_EQ(solve(text).output.find("corrals"), std::string::npos);
    }
    EXPECT_GT(pruned, 0u);

    // A bad value ends the run before any puzzle, as every switch does.
    dir.write("Kravix.ini", "[General]\nCorralPruning=yes\n");
    const ProgramResult refused = solve("#######\n#@ $ .#\n#######\n");
    dir.write("Kravix.ini", "[General]\n");
    EXPECT_EQ(refused.exitStatus, 6);
    EXPECT_EQ(
        refused.output,
        std::string(build().banner) +
            "Error: Value \"yes\" of CorralPruning is invalid [expected: \"on\" or \"off\"]\n");
}

INSTANTIATE_TEST_SUITE_P(Builds, Solving, testing::ValuesIn(SolverBuilds), buildName);

} // namespace
} // namespace kravix::e2e
