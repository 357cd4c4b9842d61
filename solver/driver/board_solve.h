// The in-memory entry: one board held in memory, solved push-optimally by the model and the
// search of the console programs (the same start position, the same dead-end analysis, the same
// push limits, through searchPushLimits), with no console, no file and no Kravix.ini. Its
// answers are the result codes of SolveEx in the plugin interface of Windows box-pushing
// programs; the plugin DLL (plugin/) is a thin layer over it.
#pragma once

#include "driver/parameters.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <string>

namespace kravix {

/// The answers of solveBoard, numbered as the plugin interface numbers those of SolveEx.
enum BoardResult : int {
    BoardSolved = 0,         ///< the moves are in the buffer
    BoardTooLarge = 1,       ///< width or height above 127, more cells than the build holds,
                             ///< or more than 255 tokens or home cells
    BoardInvalid = 2,        ///< the layout rules reject the board
    BoardNoSolution = 3,     ///< every push limit up to the build's maximum failed
    BoardGaveUp = 4,         ///< memory ran out
    BoardBufferTooSmall = 5, ///< solved, but the moves and their NUL do not fit the buffer
    BoardBadSettings = 6,    ///< a setting outside its range
    BoardFailed = 7,         ///< the moves of a solution could not be rebuilt
    BoardTimeLimit = 8,      ///< the time limit of the settings was reached
    BoardStopped = 9,        ///< the stop test answered true
};

/// What a host may set, under the console's names and in the console's ranges; every other
/// parameter keeps the console's default.
struct BoardSettings {
    std::int32_t availableMemoryMBytes = 128; ///< AvailableMemoryMBytes, 1 to 2047
    std::int32_t deadEndGroupSize = 3;        ///< DeadEndGroupSize, 1 to 255
    std::int32_t puzzleSeconds = 0;           ///< PuzzleSeconds, 0 (none) to 4294967
    /// Threads, 1 to 256, 0 for one per processor; as in the console, 1 searches as it always
    /// has.
    std::int32_t threads = 1;
    /// Moves=fewest: among the solutions with the fewest pushes, one with the fewest moves;
    /// false, Moves=any, keeps the first one found.
    bool fewestMoves = false;
    /// GroupBound: the second lower bound, from small groups of tokens that get in each other's
    /// way.
    bool groupBound = false;
    /// StrongBound=on: the exact assignment bound, and the bound of the homes' room.
    bool strongBound = false;
    /// TunnelMacros=on: a push into a tunnel goes on through it as one step of the search.
    bool tunnelMacros = false;
    /// CorralPruning=on: where a corral must be opened, only its tokens are pushed.
    bool corralPruning = false;
};

/// What the status of a solve with Moves=fewest adds to "Solved: P pushes, M moves": the moves
/// proved the fewest, or the search stopped first.
inline constexpr const char* BoardFewestMovesText = "; fewest moves";
inline constexpr const char* BoardMovesStoppedText = "; moves not proved fewest: stopped";

/// The largest PuzzleSeconds, as in Kravix.ini.
inline constexpr std::int32_t TimeLimitMaximum = PuzzleSecondsMaximum;

/// Milliseconds between two calls of the stop test (and checks of the time limit): a few
/// times a second, never more often.
inline constexpr std::uint32_t StopTestMillis = 250;

/// Stack of the thread that searches: the console's on a 64-bit system; on a 32-bit one 64 MB
/// of address space, four times what a push depth of 65534 and walks over 127 x 127 cells take.
inline constexpr std::size_t BoardStackBytes =
    sizeof(void*) >= 8 ? std::size_t{1} << 30 : std::size_t{64} << 20;

struct BoardRequest {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    /// width x height layout characters, row after row, with no line ends. The outside of the
    /// level may be given as floor.
    const char* board = nullptr;
    char* solution = nullptr;     ///< receives the moves as LURD and a NUL
    std::size_t solutionSize = 0; ///< bytes at `solution`, the NUL included
    BoardSettings settings;
    /// Asked on the calling thread every StopTestMillis while the search runs, never more
    /// often; true stops the search. May be empty.
    std::function<bool()> stop;
};

struct BoardReport {
    int result = BoardFailed;
    std::uint32_t pushes = 0;       ///< of the solution
    std::uint32_t moves = 0;        ///< of the solution, pushes included
    std::uint64_t pushesMade = 0;   ///< pushes the search made: the T statistic
    std::uint64_t statesStored = 0; ///< states stored when the search ended: the U statistic
    std::uint32_t millis = 0;       ///< running time
    /// With corralPruning: the positions that the push search decided, those whose pushes a
    /// corral cut down (dead ends included), and those it left with none.
    std::uint64_t corralPositions = 0;
    std::uint64_t corralPruned = 0;
    std::uint64_t corralDeadEnds = 0;
    /// With Moves=fewest: the solution's moves are proved the fewest among the solutions with
    /// its pushes. A stop during that search leaves the best solution found and this false.
    bool fewestMoves = false;
    std::string status; ///< one line for the host, such as "Solved: 3 pushes, 5 moves"
};

/// Solves the board. Before anything else the floor outside the level becomes wall: with one
/// pusher, every floor cell that the pusher could not walk to if every token could be walked
/// through; otherwise every floor cell joined to the edge of the board by floor. The text
/// that is left goes through the console's layout scan, token limit, start position and
/// search. The search runs on a thread of its own with a stack of BoardStackBytes, while
/// the calling thread waits and asks the stop test. `solution` always ends up a NUL-terminated
/// text (empty unless solved) when solutionSize is not 0.
/// One call at a time in a process: the search's keyboard countdown is one for the process.
BoardReport solveBoard(const BoardRequest& request);

/// Reads AvailableMemoryMBytes, DeadEndGroupSize, PuzzleSeconds, Threads and Moves from INI text:
/// [Setup], then [Setup16Bit] or [Setup8Bit], by the rules of Kravix.ini (a number out of its
/// range is moved into it with a warning; Moves is "any" or "fewest"). The messages are appended to
/// `messages`, a line each. False when a value was rejected; the others are still read.
bool readBoardSettings(std::istream& ini, BoardSettings& settings, std::string& messages);

} // namespace kravix
