// The depth-first push search under a push limit, and the push steps the analyses share.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kravix {

class Position;

// The stack that the searches need. Both recursions, the push search and the solvability
// search of the dead-end analysis, take one level of frames per push; all the rest (the
// driver, the analyses' loops, the bound, the tables, a progress report) fits in a fixed
// amount beside them. The figures are upper bounds with room to spare over what the builds
// take: about 650 bytes a push in the push search and 250 in the solvability search with g++
// at -O3 and link-time optimisation, 300 in the push search of the MinGW build, 300 and 350
// unoptimised, and 450 and 2200 under AddressSanitizer, whose guard zones swell the frames. A
// unit test runs both searches to their depth limit on a 2 MB stack.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t StackBytesPerPush = 4096;
inline constexpr std::size_t StackBytesBesideSearch = std::size_t{1} << 20;
#else
inline constexpr std::size_t StackBytesPerPush = 1536;
inline constexpr std::size_t StackBytesBesideSearch = std::size_t{256} << 10;
#endif

/// The deepest push depth that a stack of `stackBytes` holds for every search.
std::uint32_t safeSearchDepth(std::size_t stackBytes);
/// Throws SearchTooDeep: for a search about to push beyond its context's depthLimit.
[[noreturn]] void stopTooDeep();

/// One search iteration from the root under `limit`: 0 solved, 1 no solution, 13 aborted.
int runIteration(Position& root, unsigned limit);
bool searchFrom(Position& p);
/// The pushes of searchFrom from p once p itself is to be searched: the last push's token
/// first, straight on first.
bool searchChildren(Position& p, unsigned lastToken, int lastDirection);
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
