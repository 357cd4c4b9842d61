// The least-cost assignment of every token to a home of its own, switched on by StrongBound: at
// every position of the search, with the distances of the usual bound (the pusher's side of each
// token and the tables of the frozen tokens included). Pushes of different tokens are different
// pushes, so no solution has fewer pushes than its cheapest assignment.
//
// The Hungarian method solves the root once and keeps its potentials; a position one push
// deeper starts from its parent's assignment and potentials and repairs only the rows (tokens)
// whose distances changed since: each is taken off its home, its potential set anew, and one
// shortest augmenting path on the reduced distances gives it a home again. Which rows changed
// is told by the versions of the usual bound's distance columns, so any earlier assignment,
// not only the parent's, is a sound start: the result is always the least-cost assignment of
// the position's distances.
#pragma once

#include "types.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace kravix {

class Position;
class SearchContext;

class ExactAssignment {
public:
    /// For the search of context x, whose tables are built.
    explicit ExactAssignment(SearchContext& x);

    /// A value that no push limit reaches: no assignment of finite distances exists.
    static constexpr std::uint32_t DeadEnd = 1u << 30;

    /// The bound of p at `depth` of the search: the least-cost assignment, from that of the
    /// position one level up when there is one, otherwise from scratch. No parity term: every
    /// distance already has the parity of its token's row and column steps to its home.
    std::uint32_t boundAt(const Position& p, std::uint32_t depth);

    /// The larger of p's usual bound and boundAt, as the search's test needs it. Where the
    /// assignment that the usual bound keeps costs no more than that bound, no assignment is
    /// made: the least-cost one cannot be higher. The level is then left unmade, and a
    /// position deeper on this line repairs from the last level made above it.
    std::uint32_t boundOver(const Position& p, std::uint32_t depth);

    /// What the last boundAt answered: DeadEnd when there was no assignment.
    std::uint32_t lastValue = 0;

    /// The bound of the root, as the driver prints it and starts the push limits from.
    std::uint32_t rootValue = 0;

    /// The rows repaired and the bounds made since the start: for tests and benchmarks.
    std::uint64_t repairedRows = 0;
    std::uint64_t bounds = 0;
    /// The answers of boundOver for which no assignment was made.
    std::uint64_t shortcuts = 0;

    /// A test's planted fault: token 0 counts one push more onto every home, which makes the
    /// bound exceed the pushes left where that token is home. Read when an assignment is made;
    /// never set outside tests.
    static inline std::atomic<bool> plantedFault{false};

private:
    /// One level of the search: the assignment, its potentials, and the versions of the
    /// distance columns it was made with.
    struct Level {
        std::int64_t sum = 0;
        bool alive = false; ///< a perfect assignment of finite distances
    };
    std::int64_t* rowPotential(std::size_t d) { return potentials.data() + d * 2 * size; }
    std::int64_t* homePotential(std::size_t d) { return rowPotential(d) + size; }
    std::uint16_t* homeOfRow(std::size_t d) { return matches.data() + d * 2 * size; }
    std::uint16_t* rowOfHome(std::size_t d) { return homeOfRow(d) + size; }
    std::uint64_t* versions(std::size_t d) { return versionStore.data() + d * tokens; }
    void reserveLevel(std::size_t d);
    /// Token t's distance to home h, Infinity where it cannot get there.
    std::int64_t cost(unsigned t, unsigned h) const;
    /// Gives row r, taken off its home, a home again by one shortest augmenting path; false
    /// when no home can be reached on finite distances.
    bool augment(std::size_t d, unsigned r);
    /// Takes row r off its home and sets its potential anew; re-matches it at once where its
    /// old home is still among its cheapest. False when the row has no finite distance.
    bool release(std::size_t d, unsigned r, bool& free);
    std::uint32_t solveFresh(std::size_t d);
    std::uint32_t finish(std::size_t d);
    /// The level a position at depth d starts from, NoLevel where it solves afresh.
    std::size_t startLevel(std::size_t d) const;
    /// The cost of the assignment that p's usual bound keeps; Forbidden-sized where one of
    /// its distances is infinite.
    std::int64_t keptAssignmentCost(const Position& p) const;
    static constexpr std::size_t NoLevel = ~std::size_t{0};

    SearchContext& x;
    unsigned size = 0;   ///< rows and homes: tokens plus one row per spare home
    unsigned tokens = 0; ///< the context's tokens
    bool fault = false;
    std::vector<Level> levels;
    std::vector<std::int64_t> potentials;
    std::vector<std::uint16_t> matches;
    std::vector<std::uint64_t> versionStore;
    std::size_t validLevels = 0; ///< levels below this belong to the current line of play
    /// baseOf[d]: the level that holds the assignment of the position last met at depth d,
    /// d itself where one was made, a level above (or d's own, older) where boundOver made
    /// none; NoLevel where there is none.
    std::vector<std::size_t> baseOf;
    // Scratch of one augmenting path.
    std::vector<std::int64_t> least;
    std::vector<std::uint16_t> way;
    std::vector<std::uint8_t> used;
    std::vector<std::uint16_t> changed;
};

/// Switches the exact assignment on for the search of `root`, whose start position is built,
/// and computes the root's value.
void enableStrongBound(Position& root);

} // namespace kravix
