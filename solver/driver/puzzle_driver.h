// The per-puzzle driver: one puzzle text from its parameters to its verdict.
#pragma once

#include "driver/parameters.h"

#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

namespace kravix {

class Keyboard;
class ParallelSearch;
class Position;
class Reporter;
struct PuzzleLayout;

/// The search parameters of a puzzle from its settings, with `out` as its Reporter; the sizes
/// are zero until the layout scan measures the grid.
void fillParameterFields(const RunSettings& settings, Reporter& out, PuzzleLayout& layout);

/// The root's lower bound as printed: "Minimum pushes required".
std::uint32_t rootBound(const Position& root);

/// The first push limit to try: MinPushes, raised to the parity of a solution when there are as
/// many homes as tokens, and to the root's bound when that is higher.
std::uint32_t firstPushLimit(const Position& root, const PuzzleLayout& layout);

/// The search of a built puzzle, the same for every entry: the first push limit from MinPushes,
/// the parity rule and the root's lower bound ("Minimum pushes required"), the dead-end
/// analysis (when some limit is left to try), then `afterDeadEnds`, then every push limit up to
/// MaxPushes until one solves the puzzle or the search is aborted, with the statistics of each
/// limit that failed ("Nothing to do!" when none is left). The solution is in the context's
/// push history. Answers ResultOk, ResultNoSolution or ResultAborted.
/// With `crew`, its threads search every limit together.
int searchPushLimits(Position& root, const PuzzleLayout& layout,
                     const std::function<void()>& afterDeadEnds, ParallelSearch* crew = nullptr);

/// A search that may go as deep as it likes.
inline constexpr std::uint32_t NoDepthLimit = std::numeric_limits<std::uint32_t>::max();

/// The error line of a puzzle that ran out of memory, before its bracket.
inline constexpr const char* InsufficientMemoryText = "Insufficient memory for this puzzle";

/// The line after "*** SOLVED ***" of Moves=fewest when the moves are proved the fewest.
inline constexpr const char* FewestMovesText = "Fewest moves among the fewest-push solutions";
/// The same line when the search was stopped before they were.
inline constexpr const char* MovesStoppedText = "Moves not proved fewest: the search was stopped";

/// Runs one puzzle. `puzzleText` is read from its start as often as needed; the run-level
/// settings are copied, never changed. The run log is closed and reopened by `runLogName`
/// (when not empty). A search is not let go deeper than `depthLimit` pushes (the stack it
/// runs on holds no more). Returns 0 (a verdict), 2 (the layout was rejected), 3 (a failed
/// allocation, or a search deeper than the limit: the puzzle printed the insufficient-memory
/// error instead of its verdict) or 6 (a rejected parameter value, or TerminationCell outside
/// the maze). `general` holds the keys of [General] that act on each puzzle: its time limit and
/// the solution file, where a solution without a label is titled by `puzzleNumber`, the
/// puzzle's place in its file.
int solvePuzzle(const std::string& puzzleText, const RunSettings& runSettings,
                std::ostream& console, std::ofstream& runLog, const std::string& runLogName,
                const std::string& commandLineSection, Keyboard& keyboard,
                const GeneralSettings& general = GeneralSettings(), int puzzleNumber = 1,
                std::uint32_t depthLimit = NoDepthLimit);

} // namespace kravix
