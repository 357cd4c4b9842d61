// The move phase of Moves=fewest: once the push search has proved the fewest pushes P, a search
// over the push sequences of exactly P pushes finds, among them, one whose walks and pushes
// together take the fewest moves, and proves it. The walks are the shortest ones between the
// pushes, as the output rebuilds them, so a push sequence fixes its moves. It sweeps the states
// push by push, each with the fewest moves that reach it; when a layer of states outgrows its
// memory, a depth-first branch and bound takes over.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kravix {

class ParallelSearch;
class Position;
class SearchContext;

/// What the move phase did, for its progress line.
struct MoveSearchCounts {
    std::uint64_t pushes = 0;   ///< pushes made by the move phase
    std::uint32_t capacity = 0; ///< states its table may hold
    std::uint32_t stored = 0;   ///< states its table holds
    std::uint64_t pruned = 0;   ///< revisits cut by the table
    std::uint32_t best = 0;     ///< moves of the best solution so far
};

/// The moves of the push sequence in the root's push history (walks and pushes, as
/// "Solution moves" counts them), replayed from the root.
std::uint32_t solutionMoveCount(const Position& root);

/// Runs the move phase on a root whose push history holds a solution of the fewest pushes,
/// which are proved. Leaves the best solution found in the push history. ResultOk when its
/// moves are proved the fewest, ResultAborted when the search was stopped (Ctrl+Q or the time
/// limit) first. With `crew`, its threads share the search; the push search's table is
/// released first, as the root's own is.
/// The sweep's table, its layers and their parent links together take at most the memory of
/// the stored states, the layers and links at most `sweepBytes`; tests give 0 to have the
/// depth-first search alone. Its memory is given back before the depth-first search takes
/// over.
int searchFewestMoves(Position& root, ParallelSearch* crew = nullptr,
                      std::size_t sweepBytes = SIZE_MAX);

/// The progress line of the move phase, in the form of the statistics line: "Moves D=" the
/// pushes, then T, M, U and R of the move phase's tables, and B= the fewest moves so far.
void printMoveStatistics(const SearchContext& x, const MoveSearchCounts& counts);

} // namespace kravix
