// The depth-first push search under a push limit, and the push steps the analyses share.
#pragma once

namespace kravix {

class Position;

/// One search iteration from the root under `limit`: 0 solved, 1 no solution, 13 aborted.
int runIteration(Position& root, unsigned limit);
bool searchFrom(Position& p);
bool tryPush(Position& p, unsigned token, int d);

/// The local legality tests of pushing the token on `cell` in direction d: 0 illegal,
/// 1 ordinary, 2 the push freezes a square whose tokens all stand on homes.
int pushKind(const Position& p, unsigned cell, int d);
/// Moves token `token` one cell in direction d in the child q, with the pusher behind it,
/// and keeps the reach bytes exact.
void makePush(Position& q, unsigned token, int d);
/// Marks the tokens that a kind-2 push of a token onto `target` in direction d froze.
void markFrozen(Position& q, unsigned target, int d);

} // namespace kravix
