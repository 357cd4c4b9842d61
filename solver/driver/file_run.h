// The entry of the solver: the files it opens, the run over one layout file, and the cutting
// of that file into puzzle texts.
#pragma once

#include <cstdint>
#include <fstream>
#include <istream>
#include <ostream>
#include <string>

namespace kravix {

class Keyboard;

/// The version that the programs print and the plugin shows.
inline constexpr const char* Version = "1.0d";

/// Stack for the whole run: deep enough for a push depth of 65534 and walks over every cell,
/// with room for the sanitizers' larger frames. Only the pages touched are ever used.
inline constexpr std::size_t SolverStackBytes = std::size_t{1} << 30;

/// The program entry after the platform is set up: argument 1 is the layout file, the rest
/// are param=value items. Opens "Kravix.ini", the run log and the layout file, runs the file
/// and closes the run log. Returns the exit status: 0, 1, 2, 6 or 7.
int runSolver(int argc, const char* const argv[], std::ostream& console, Keyboard& keyboard);

/// The run over one layout file; entered only once the INI file and the run log are open.
int runLayoutFile(int argc, const char* const argv[], std::istream& ini, std::istream& layout,
                  std::ostream& console, std::ofstream& runLog, Keyboard& keyboard);

/// A grid line read by one call of nextPuzzleText that starts the next puzzle.
struct PendingLine {
    bool held = false;
    std::string line;
};

/// Grids whose padded rows would exceed this many cells are left unpadded but for their first
/// row. No such grid can be a puzzle of either build, and padding it could take memory far
/// beyond the file's size.
inline constexpr std::uint64_t PaddingCellBudget = std::uint64_t{1} << 26;

/// Is this a grid line: not empty, begins with one of "# _-" and holds a '#'?
bool isGridLine(const std::string& line);

/// Cuts the next puzzle from the layout file: the lines before its grid, the grid rows with
/// comments removed and the row ends normalised, and the lines after it up to the next grid
/// line, which is held in `pending`. Each line of `text` ends with a line feed. Returns false
/// (and an empty text) when no further grid was found.
bool nextPuzzleText(std::istream& layout, PendingLine& pending, std::string& text);

} // namespace kravix
