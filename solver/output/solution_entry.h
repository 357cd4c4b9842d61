// A solved puzzle as an entry of a solution file in the community's SOK form: the board, its
// title, and the solution as LURD moves.
#pragma once

#include "output/move_rebuild.h"

#include <string>

namespace kravix {

class Position;

/// Characters of LURD text to a line of the solution file.
inline constexpr std::size_t LurdLineLength = 70;

/// The maze of `p` as printMaze shows it, each row ended by a line feed.
std::string mazeRows(const Position& p);

/// The entry: `board` (rows ended by line feeds), "Title: <title>", an empty line, the line
/// "Solution <pushes> pushes, <moves> moves (<note>)", the moves as LURD (lower case a step,
/// upper case a push) LurdLineLength to a line, and an empty line that parts it from the next.
std::string solutionEntry(const std::string& board, const std::string& title, const MoveList& moves,
                          const std::string& note);

} // namespace kravix
