// Rebuilds the pusher's walks between the pushes of a solution: for each push a shortest walk
// to the cell behind the token, preferring few changes of direction.
#pragma once

#include <cstdint>
#include <vector>

namespace kravix {

class Position;

/// Moves in order: 0..3 a walking step left, up, right, down; -1..-4 a push (-(d + 1)).
using MoveList = std::vector<std::int32_t>;

/// Replays the solution held in the context's push history on `work`, a child of the root,
/// which it changes. False when some walk was not found; the moves before it stay in `out`.
bool rebuildMoves(Position& work, MoveList& out);

} // namespace kravix
