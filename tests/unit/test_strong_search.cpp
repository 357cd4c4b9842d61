// The safety net of the search options: thousands of small puzzles with rooms, doors and
// corridors (support/room_puzzles.h), solved by the in-memory entry under a table of settings,
// must each get the reference search's fewest pushes, with a solution that replays, or its
// no-solution answer. A planted fault in a pruning rule must show up here as disagreements.
#include "board_rows.h"
#include "driver/board_solve.h"
#include "support/reference_solver.h"
#include "support/replay.h"
#include "support/room_puzzles.h"
#include "tables/corral.h"
#include "tables/room_bound.h"
#include "tables/tunnels.h"
#include "types.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kravix {

using Puzzle = support::RoomPuzzle;
using test::solveRows;
using test::textOf;

/// What the solver got wrong on a set of puzzles, by kind.
struct Disagreements {
    int count = 0;                  ///< of every kind
    int wrongPushes = 0;            ///< solved, but not with the fewest pushes
    int noReplay = 0;               ///< the moves are not a solution
    int missed = 0;                 ///< solvable, but the solver answered otherwise
    int falseSolved = 0;            ///< unsolvable, but the solver answered otherwise
    std::vector<std::string> first; ///< the first few, each with its puzzle's rows
    /// The count and the first few, for a failure message.
    std::string text() const;
};

/// Solves every puzzle with `settings` and compares with its reference answer.
Disagreements checkAgainstReference(const std::vector<Puzzle>& puzzles,
                                    const BoardSettings& settings);

/// The room puzzles of the test, with their reference answers, drawn once for every test.
const std::vector<Puzzle>& roomPuzzleSet();

/// The room puzzles for a row of settings: all of them on one thread. On several threads, an
/// unsolvable puzzle costs a round of the crew for every push limit up to the build's maximum,
/// seconds each in the 16-bit build: the threaded rows get only a few, in the 8-bit build, and
/// under the sanitizers only every ThreadedStride-th puzzle.
std::vector<Puzzle> rowPuzzles(const BoardSettings& settings);

/// How many puzzles of a row get their 8 images checked.
std::size_t imagedPuzzles(const BoardSettings& settings);

/// The 8 rotations and mirrors of each of the first `count` puzzles of `puzzles`.
std::vector<Puzzle> imagesOf(const std::vector<Puzzle>& puzzles, std::size_t count);

namespace {

// The sanitizers slow the search several times, and the start of a crew of threads even more:
// they get fewer puzzles.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(NDEBUG)
constexpr int RoomPuzzleCount = 300;
constexpr std::size_t ImagedPuzzles = 10;
constexpr std::size_t ThreadedStride = 3;
constexpr int ThreadedUnsolvable = 2;
constexpr std::ptrdiff_t PlantedFaultPuzzles = 60;
#else
constexpr int RoomPuzzleCount = 1500;
constexpr std::size_t ImagedPuzzles = 60;
constexpr std::size_t ThreadedStride = 1;
constexpr int ThreadedUnsolvable = 8;
constexpr std::ptrdiff_t PlantedFaultPuzzles = 200;
#endif
constexpr std::uint32_t RoomSeed = 20260315;
constexpr std::size_t ShownDisagreements = 4;

std::string answerText(const BoardReport& report) {
    return "answer " + std::to_string(report.result) + " (" + report.status + ")";
}

} // namespace

std::string Disagreements::text() const {
    std::string out = std::to_string(count) + " disagreements: " + std::to_string(wrongPushes) +
                      " wrong push counts, " + std::to_string(noReplay) +
                      " solutions that do not replay, " + std::to_string(missed) +
                      " solvable puzzles not solved, " + std::to_string(falseSolved) +
                      " unsolvable puzzles not answered so\n";
    for (const std::string& one : first)
        out += one + "\n";
    return out;
}

Disagreements checkAgainstReference(const std::vector<Puzzle>& puzzles,
                                    const BoardSettings& settings) {
    Disagreements found;
    auto note = [&](int& kind, const Puzzle& puzzle, const std::string& what) {
        ++kind;
        ++found.count;
        if (found.first.size() < ShownDisagreements)
            found.first.push_back(puzzle.name + ": " + what + "\n" + textOf(puzzle.rows));
    };
    for (const Puzzle& puzzle : puzzles) {
        const test::SolvedRows solved = solveRows(puzzle.rows, settings);
        const BoardReport& report = solved.report;
        if (puzzle.fewest == support::Unsolvable) {
            if (report.result != BoardNoSolution)
                note(found.falseSolved, puzzle, "unsolvable, but " + answerText(report));
            continue;
        }
        const std::string fewest = std::to_string(puzzle.fewest);
        if (report.result != BoardSolved) {
            note(found.missed, puzzle, fewest + " pushes, but " + answerText(report));
            continue;
        }
        const auto replay = support::replayMoves(puzzle.rows, solved.moves);
        if (!replay.ok)
            note(found.noReplay, puzzle, "moves " + solved.moves + ": " + replay.error);
        else if (replay.pushes != puzzle.fewest ||
                 report.pushes != static_cast<std::uint32_t>(replay.pushes))
            note(found.wrongPushes, puzzle,
                 fewest + " pushes, but solved in " + std::to_string(replay.pushes) +
                     " (reported " + std::to_string(report.pushes) + "): " + solved.moves);
    }
    return found;
}

const std::vector<Puzzle>& roomPuzzleSet() {
    static const std::vector<Puzzle> puzzles = [] {
        support::RoomPuzzleLimits limits;
        limits.pushCap = PushMaximum;
        // The reference search dominates the set's drawing, which each test process repeats.
        limits.maxStates = 5000;
        return support::roomPuzzles(RoomSeed, RoomPuzzleCount, limits);
    }();
    return puzzles;
}

std::vector<Puzzle> rowPuzzles(const BoardSettings& settings) {
    if (settings.threads == 1)
        return roomPuzzleSet();
    std::vector<Puzzle> puzzles;
    int unsolvable = KRAVIX_CELL_BITS == 8 ? ThreadedUnsolvable : 0;
    const std::vector<Puzzle>& all = roomPuzzleSet();
    for (std::size_t i = 0; i < all.size(); i += ThreadedStride)
        if (all[i].fewest != support::Unsolvable || unsolvable-- > 0)
            puzzles.push_back(all[i]);
    return puzzles;
}

std::size_t imagedPuzzles(const BoardSettings& settings) {
    return settings.threads == 1 ? ImagedPuzzles : ImagedPuzzles / ThreadedStride;
}

std::vector<Puzzle> imagesOf(const std::vector<Puzzle>& puzzles, std::size_t count) {
    std::vector<Puzzle> images;
    for (std::size_t i = 0; i < count && i < puzzles.size(); ++i)
        for (int image = 0; image < 8; ++image) {
            Puzzle p = puzzles[i];
            p.rows = support::transformedRows(p.rows, image);
            p.name += ", image " + std::to_string(image);
            images.push_back(std::move(p));
        }
    return images;
}

namespace {

struct SettingsRow {
    const char* name; ///< the test's name; "Threaded" in it runs it under the thread sanitizer
    BoardSettings settings;
};

void PrintTo(const SettingsRow& row, std::ostream* out) {
    *out << row.name;
}

// The rows of settings, one line each: a name (letters and digits; with several threads it
// starts "Threaded") and the settings, as designated fields of BoardSettings in their declared
// order, every other field at its default.
const SettingsRow SettingsRows[] = {
    {"Default", {}},
    {"GroupBound", {.groupBound = true}},
    {"Threaded8", {.threads = 8}},
    {"Threaded8GroupBound", {.threads = 8, .groupBound = true}},
    {"StrongBound", {.strongBound = true}},
    {"StrongBoundGroupBound", {.groupBound = true, .strongBound = true}},
    {"Threaded8StrongBound", {.threads = 8, .strongBound = true}},
    {"TunnelMacros", {.tunnelMacros = true}},
    {"TunnelMacrosGroupBound", {.groupBound = true, .tunnelMacros = true}},
    {"Threaded8TunnelMacros", {.threads = 8, .tunnelMacros = true}},
    {"CorralPruning", {.corralPruning = true}},
    {"CorralPruningGroupBound", {.groupBound = true, .corralPruning = true}},
    {"Threaded8CorralPruning", {.threads = 8, .corralPruning = true}},
    {"CorralPruningStrongBoundGroupBound",
     {.groupBound = true, .strongBound = true, .corralPruning = true}},
    {"Threaded8CorralPruningStrongBoundGroupBound",
     {.threads = 8, .groupBound = true, .strongBound = true, .corralPruning = true}},
    {"AllOptions",
     {.groupBound = true, .strongBound = true, .tunnelMacros = true, .corralPruning = true}},
    {"Threaded8AllOptions",
     {.threads = 8,
      .groupBound = true,
      .strongBound = true,
      .tunnelMacros = true,
      .corralPruning = true}},
    // New rows go here, such as {"Threaded8NewOption", {.threads = 8, .newOption = true}},
};

class StrongSearch : public testing::TestWithParam<SettingsRow> {};

// Rotated and mirrored, a puzzle keeps its fewest pushes: faults that depend on a direction, or
// on the order of the cells, show up as images that disagree. One test for both, so that each
// row draws the puzzles once.
TEST_P(StrongSearch, RoomPuzzlesAndTheirImagesGetTheReferenceAnswer) {
    const BoardSettings& settings = GetParam().settings;
    const std::vector<Puzzle> puzzles = rowPuzzles(settings);
    const Disagreements found = checkAgainstReference(puzzles, settings);
    EXPECT_EQ(found.count, 0) << found.text();
    const Disagreements images =
        checkAgainstReference(imagesOf(puzzles, imagedPuzzles(settings)), settings);
    EXPECT_EQ(images.count, 0) << "Images: " << images.text();
}

INSTANTIATE_TEST_SUITE_P(Rows, StrongSearch, testing::ValuesIn(SettingsRows),
                         [](const testing::TestParamInfo<SettingsRow>& info) {
                             return std::string(info.param.name);
                         });

// Each planted fault of the tunnel macros shows up as disagreements: the puzzles have tunnels
// that catch it. A fault may lose every solution of a puzzle; the time limit ends its search.
TEST(StrongSearchFaults, TunnelMacrosFaultsAreCaught) {
    const struct {
        const char* name;
        bool TunnelFaults::*fault;
    } faults[] = {
        {"macro charged as one push", &TunnelFaults::chargeOnePush},
        {"runs with a home accepted", &TunnelFaults::acceptHomes},
        {"runs with a way round accepted", &TunnelFaults::acceptNonBridges},
    };
    BoardSettings settings{.puzzleSeconds = 1, .tunnelMacros = true};
    for (const auto& f : faults) {
        SCOPED_TRACE(f.name);
        plantedTunnelFaults.*f.fault = true;
        const Disagreements found = checkAgainstReference(roomPuzzleSet(), settings);
        plantedTunnelFaults.*f.fault = false;
        EXPECT_GT(found.count, 0);
    }
}

// Each planted fault of the corral rule keeps pushes that cannot open the corral first, or
// leaves out one that must: the room puzzles have corrals enough to show it.
TEST(StrongSearchFaults, CorralFaultsAreCaught) {
    struct Restore {
        ~Restore() { plantedCorralFault = CorralFault::None; }
    } restore;
    BoardSettings settings;
    settings.corralPruning = true;
    // A lost solution costs a search of every push limit: the first PlantedFaultPuzzles of the
    // room puzzles suffice.
    const std::vector<Puzzle> firstPuzzles(roomPuzzleSet().begin(),
                                           roomPuzzleSet().begin() + PlantedFaultPuzzles);
    for (const CorralFault fault : {CorralFault::DropBorderToken, CorralFault::SkipRearTest,
                                    CorralFault::RearAreaWithoutTokens}) {
        SCOPED_TRACE(static_cast<int>(fault));
        plantedCorralFault = fault;
        const Disagreements found = checkAgainstReference(firstPuzzles, settings);
        plantedCorralFault = CorralFault::None;
        EXPECT_GT(found.count, 0);
        // Wrong, not broken: the faults lose solutions, they never make a bad one.
        EXPECT_EQ(found.noReplay, 0) << found.text();
    }
}

// A planted fault of the room bound, every arrangement one push from filling the room taken
// for a dead end, must show as solvable puzzles missed. (A bound one too high everywhere does
// not show here: the limits start from it, and the search within them still meets the fewest
// pushes. The room bound's own tests catch that one along optimal solutions.)
TEST(StrongSearchFaults, APlantedFaultOfTheRoomBoundIsCaught) {
    // A puzzle that the fault makes unsolvable would try every push limit of the build: the
    // time limit ends it, and a few solvable puzzles are enough.
    const BoardSettings settings{.puzzleSeconds = 1, .strongBound = true};
    std::vector<Puzzle> solvable;
    for (const Puzzle& p : roomPuzzleSet())
        if (p.fewest >= 4 && solvable.size() < 12)
            solvable.push_back(p);
    plantedRoomFault = RoomFault::LastPushUnreachable;
    const Disagreements found = checkAgainstReference(solvable, settings);
    plantedRoomFault = RoomFault::None;
    EXPECT_GT(found.missed, 0) << found.text();
}

// The harness itself: answers that the reference did not give are each counted once, by kind,
// and shown with their puzzle.
TEST(RoomPuzzles, WrongReferenceAnswersAreCountedByKind) {
    std::vector<Puzzle> wrong;
    int solvable = 0, unsolvable = 0;
    for (const Puzzle& p : roomPuzzleSet()) {
        if (wrong.size() == 40)
            break;
        Puzzle changed = p;
        if (p.fewest == support::Unsolvable) {
            changed.fewest = 3;
            ++unsolvable;
        } else {
            // Every second solvable one: a count one too high, or no solution at all.
            changed.fewest = solvable % 2 == 0 ? p.fewest + 1 : support::Unsolvable;
            ++solvable;
        }
        wrong.push_back(changed);
    }
    ASSERT_GT(unsolvable, 0);
    const Disagreements found = checkAgainstReference(wrong, {});
    EXPECT_EQ(found.count, 40);
    EXPECT_EQ(found.wrongPushes, (solvable + 1) / 2);
    EXPECT_EQ(found.falseSolved, solvable / 2);
    EXPECT_EQ(found.missed, unsolvable);
    EXPECT_EQ(found.noReplay, 0);
    ASSERT_EQ(found.first.size(), ShownDisagreements);
    EXPECT_EQ(found.first[0].rfind(wrong[0].name + ": ", 0), 0u) << found.first[0];
    EXPECT_NE(found.first[0].find(textOf(wrong[0].rows)), std::string::npos) << found.first[0];
}

// The set keeps every kind of puzzle that it is there for, or the rows test less than they seem.
TEST(RoomPuzzles, EveryShapeSolvableAndUnsolvable) {
    const std::vector<Puzzle>& puzzles = roomPuzzleSet();
    ASSERT_EQ(puzzles.size(), static_cast<std::size_t>(RoomPuzzleCount));
    std::map<std::string, int> shapes;
    int unsolvable = 0, moreHomes = 0, longest = 0;
    for (const Puzzle& p : puzzles) {
        shapes[p.name.substr(0, p.name.find("; "))]++;
        unsolvable += p.fewest == support::Unsolvable;
        longest = std::max(longest, p.fewest);
        const std::string text = textOf(p.rows);
        const auto count = [&](const char* of) {
            int n = 0;
            for (char c : text)
                n += std::string(of).find(c) != std::string::npos;
            return n;
        };
        moreHomes += count(".*+") > count("$*");
        ASSERT_LE(p.rows.size(), 10u) << p.name;
        ASSERT_LE(p.rows[0].size(), 10u) << p.name;
    }
    EXPECT_EQ(shapes.size(), 6u);
    for (const auto& [shape, n] : shapes)
        EXPECT_GE(n, RoomPuzzleCount / 30) << shape;
    EXPECT_GE(unsolvable, RoomPuzzleCount / 20);
    EXPECT_LE(unsolvable, RoomPuzzleCount / 3);
    EXPECT_GE(moreHomes, RoomPuzzleCount / 20);
    EXPECT_GE(longest, 8);
}

} // namespace
} // namespace kravix
