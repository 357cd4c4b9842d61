// The entry of the solver: the files it opens, the run over one layout file, and the cutting
// of that file into puzzle texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <istream>
#include <ostream>
#include <string>

namespace kravix {

class Keyboard;
namespace platform {
struct StackGrant;
}

/// Stack for the whole run: deep enough for a push depth of 65534, with room for the
/// sanitizers' larger frames. Only the pages touched are ever used.
inline constexpr std::size_t SolverStackBytes = std::size_t{1} << 30;

/// The stack that the run searches on: how deep a search may go, the reservation, and whether
/// the system granted less than SolverStackBytes.
struct SearchStack {
    std::uint32_t depthLimit;
    std::size_t reservedBytes;
    bool reduced;
};
/// A stack that holds any search: nothing to report.
inline constexpr SearchStack AmpleStack{0xFFFFFFFFu, SolverStackBytes, false};
/// The stack of a grant of platform::runWithStack.
SearchStack searchStackOf(const platform::StackGrant& grant);

/// The program entry after the platform is set up: argument 1 is the layout file, the rest
/// are param=value items. Opens "Kravix.ini", the run log and the layout file, runs the file
/// and closes the run log. Returns the exit status: 0, 1, 2, 3, 6 or 7.
int runSolver(int argc, const char* const argv[], std::ostream& console, Keyboard& keyboard,
              const SearchStack& stack = AmpleStack);

/// The run over one layout file; entered only once the INI file and the run log are open.
/// After the banner it warns, once, when `stack` is too small for the deepest search of the
/// build; every puzzle's search then stops at its depth limit.
int runLayoutFile(int argc, const char* const argv[], std::istream& ini, std::istream& layout,
                  std::ostream& console, std::ofstream& runLog, Keyboard& keyboard,
                  const SearchStack& stack = AmpleStack);

/// A grid line read by one call of nextPuzzleText that starts the next puzzle.
struct PendingLine {
    bool held = false;
    std::string line;
};

/// Grids whose padded rows would exceed this many cells are left unpadded. No such grid can be
/// a puzzle of either build, and padding it could take memory far beyond the file's size.
inline constexpr std::uint64_t PaddingCellBudget = std::uint64_t{1} << 26;

/// Is this a grid line: not empty, begins with one of "# _-" and holds a '#'?
bool isGridLine(const std::string& line);

/// Cuts the next puzzle from the layout file: the lines before its grid, the grid rows with
/// comments removed and the row ends normalised, and the lines after it up to the next grid
/// line, which is held in `pending`. Each line of `text` ends with a line feed. Returns false
/// (and an empty text) when no further grid was found.
bool nextPuzzleText(std::istream& layout, PendingLine& pending, std::string& text);

} // namespace kravix
