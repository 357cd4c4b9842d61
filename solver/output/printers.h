// What a user reads of a search: maze pictures, statistics, and solutions as pushes and moves.
#pragma once

#include "output/move_rebuild.h"

#include <cstdint>

namespace kravix {

class Position;
struct PushRecord;

/// The character that shows a cell of these flags in a maze picture.
char mazeCharacter(std::uint8_t flags);
void printMaze(const Position& p);
/// The statistics line; inside a search also the first ten pushes of the path. Nothing at all
/// while no push was made.
void printStatistics(const Position& p);
/// The counters of the statistics line.
struct SearchCounts {
    std::uint32_t pushes;   ///< T
    std::uint32_t capacity; ///< M
    std::uint32_t stored;   ///< U
    std::uint32_t pruned;   ///< R
};
/// The same with other counters than p's context holds: those of all threads of a search.
void printStatistics(const Position& p, const SearchCounts& counts);
/// With CorralPruning=on, after the statistics of a puzzle: the positions whose pushes a corral
/// cut down (to none, for a dead end), of all that the push search decided.
void printCorralCounts(const Position& p);
/// The first n pushes of the path, 64 / width of them to a line, each right-aligned in width.
void printPushes(const Position& p, unsigned width, unsigned n);
void printPush(const Position& p, const PushRecord& push, unsigned width);
void printSolutionPushes(const Position& p);
/// Rebuilds the pusher's walks of the solution on a copy of the root; false when some walk was
/// not found, and `moves` then holds those before it.
bool rebuildSolutionMoves(const Position& root, MoveList& moves);
/// Prints every move, perLine to a line; after an incomplete rebuild, an internal error first.
void printSolutionMoves(const Position& root, const MoveList& moves, bool complete,
                        unsigned perLine);

} // namespace kravix
