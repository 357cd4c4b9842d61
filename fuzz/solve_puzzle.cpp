// Fuzz target, built for both widths: the whole per-puzzle driver on the first puzzle of the
// input, when it is small, with the push limit held low. Its verdict is checked against a plain
// breadth-first search: a printed solution must replay with the fewest pushes there are, and a
// puzzle without a solution within the limit must end with the no-solution verdict.
#include "fuzz_support.h"

#include "driver/file_run.h"
#include "driver/parameters.h"
#include "driver/puzzle_driver.h"
#include "platform/keyboard.h"
#include "support/reference_solver.h"
#include "support/replay.h"
#include "text/layout_scan.h"
#include "text/puzzle_layout.h"
#include "types.h"

#include <fstream>
#include <sstream>
#include <vector>

using namespace kravix;
using kravix::fuzz::require;

namespace {

/// Small puzzles; the reference search gives up on the few whose states within the limit
/// are too many to look at quickly.
constexpr std::uint32_t CellBudget = 100;
constexpr std::size_t StateBudget = 20000;
constexpr std::uint32_t TokenBudget = 4;
constexpr std::uint32_t SpareHomeBudget = 2;
constexpr int PushLimit = 8;

/// The puzzle's own sections may set anything; these come last and win. The reference search
/// knows no termination cell and starts from no push count (a MinPushes above the limit has
/// nothing to do, and one under it may find a longer solution first), and the summary log
/// would grow with every run.
const std::string CommandLine = "[Setup]\nMaxPushes=" + std::to_string(PushLimit) +
                                "\nMinPushes=0\nTerminationCell=0\n_PallLog=off\n"
                                "AvailableMemoryMBytes=8\n";

class NoKeys final : public Keyboard {
public:
    bool keyWaiting() override { return false; }
    int readKey() override { return -1; }
};

/// The grid rows of a puzzle text: its first run of grid lines.
std::vector<std::string> gridOf(const std::string& text) {
    std::vector<std::string> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (isGridLine(line))
            rows.push_back(line);
        else if (!rows.empty())
            break;
    }
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kravix::fuzz::enterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream file(kravix::fuzz::textOf(data, size));
    PendingLine pending;
    std::string text;
    if (!nextPuzzleText(file, pending, text))
        return 0;
    PuzzleLayout layout;
    std::istringstream scanText(text);
    if (scanLayout(scanText, layout) != ResultOk || layout.columns * layout.rows > CellBudget ||
        layout.tokenCount > TokenBudget || layout.homeCount - layout.tokenCount > SpareHomeBudget)
        return 0;

    RunSettings runSettings;
    std::ostringstream console;
    std::ofstream runLog; // not opened: what is written to it is dropped
    NoKeys keys;
    const int result = solvePuzzle(text, runSettings, console, runLog, "", CommandLine, keys);
    const std::string out = console.str();
    if (result == 6)
        return 0; // a value of the puzzle's own sections was rejected
    require(result == 0, "a scanned small puzzle without a verdict");

    const std::vector<std::string> grid = gridOf(text);
    const int fewest = kravix::support::fewestPushes(grid, PushLimit, StateBudget);
    const bool decided = fewest != kravix::support::GaveUp;
    if (out.find("\n*** SOLVED ***\n") == std::string::npos) {
        require(out.find("\nSearch complete (to " + std::to_string(PushLimit) +
                         " pushes): No solution\n") != std::string::npos,
                "an unsolved puzzle without the no-solution verdict");
        require(!decided || fewest < 0, "no solution found where the reference search has one");
        return 0;
    }
    const auto replay = kravix::support::replayMoves(grid, kravix::support::movesFromOutput(out));
    require(replay.ok, "a solution that does not replay");
    require(replay.pushes <= PushLimit, "a solution beyond the push limit");
    require(!decided || replay.pushes == fewest, "a solution with more pushes than the fewest");
    const std::size_t at = out.find("\nSolution pushes: ");
    require(at != std::string::npos && std::stoi(out.substr(at + 18)) == replay.pushes,
            "a solution whose push count disagrees with its moves");
    return 0;
}
