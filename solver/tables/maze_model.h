// The start-position builder: the second reading of a puzzle's grid, into the root position,
// with the static tables, the dead cells, the locked lines and the root's lower bound, which
// place it with the tables it builds.
#pragma once

#include <cstdint>
#include <istream>

namespace kravix {

class Position;
struct PuzzleLayout;

/// The largest width and height that the signed 8-bit offsets of the context can step over.
inline constexpr std::uint32_t GridLimit = 127;
/// Token and home indices are 8 bits wide, one value kept for "none".
inline constexpr std::uint32_t TokenLimit = 255;
inline constexpr const char* TooManyTokensText =
    "Too many tokens or home cells in puzzle (at most 255 each)";

/// False when the scanned puzzle has more tokens or home cells than the model can number; the
/// driver refuses such a puzzle with TooManyTokensText before it builds the root.
bool withinTokenLimit(const PuzzleLayout& layout);

/// Reads the grid of `puzzleText` (positioned at its first line) into `root`, whose context
/// was made from the scanned layout, and prepares it for the search. Answers 0, or 2 ("Column
/// count mismatch") and 3 ("Row count mismatch") for grids the model cannot hold: more than
/// 127 columns or rows, or rows that differ from the scan. A text that disagrees with its scan
/// in any other way (tokens, homes, pusher) answers the scan's code for it.
int buildStartPosition(Position& root, std::istream& puzzleText);

/// CellDead on every floor cell from which no home can be reached by a lone token.
void markDeadCells(Position& root);
/// CellLocked on every line between two walls that no token can leave across and whose free
/// cells hold as many tokens as homes; repeated until a sweep locks nothing.
void markLockedLines(Position& root);

} // namespace kravix
