// A second lower bound, switched on by GroupBound: tokens that get in each other's way are
// taken in small groups, and each group counts the fewest pushes that bring just its tokens
// onto distinct homes with every other token taken off the board, onto any homes and onto the
// sets of homes its search reaches first. The bound is the least-cost assignment of every token
// to a home of its own, plus what each group costs beyond it: by the assignment's potentials,
// the least over every set of homes the group may end on of its cost onto them less the
// potentials of its tokens and of those homes. Pushes of different tokens are different
// pushes, and disjoint groups end on disjoint homes, so what the groups add adds up. The
// group search that finds the costs, with its table of them, is in group_search.cpp; the
// groups, the assignment and the bound from them in group_bound.cpp.
#pragma once

#include "tables/distance_tables.h"
#include "types.h"

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kravix {

class Position;
class SearchContext;

class GroupBound {
public:
    /// Reads the walls, dead cells and homes of the root and the base distance tables of its
    /// context, whose static tables are built.
    explicit GroupBound(const Position& root);

    /// Asks boundAt for the whole bound, whatever it is.
    static constexpr std::uint32_t WholeBound = 0xFFFFFFFFu;

    /// The bound of p at `depth` of the search: from scratch at depth 0, otherwise from the
    /// groups of the position one level up, after the push recorded at depth - 1. Where the
    /// whole bound cannot exceed `budget`, it may answer less, sparing the assignment of the
    /// tokens in no group.
    std::uint32_t boundAt(const Position& p, std::uint32_t depth,
                          std::uint32_t budget = WholeBound);

    /// The fewest pushes that bring the k tokens (k of 2 or 3) on these cells onto distinct
    /// homes, with the pusher on `pusher` and no other token on the board. A search that runs
    /// out of its step allowance answers what it proved so far, still a lower bound.
    std::uint32_t groupCost(const Cell* cells, unsigned k, unsigned pusher) {
        return lookUp(cells, k, pusher).cost;
    }

    /// What the bound takes for bringing the same tokens onto these homes (k indexes into the
    /// home list, ascending): their exact cost where the group's search reached them, and
    /// otherwise what it had proved when it stopped; `exact` tells which.
    std::uint32_t homeSetCost(const Cell* cells, unsigned k, unsigned pusher,
                              const std::uint8_t* homes, bool& exact);

    /// The cost that the same tokens would have if they were alone, each with its own home.
    std::uint32_t separateCost(const Cell* cells, unsigned k, unsigned pusher) const;

    /// The bound of the root, as the driver prints it and starts the push limits from.
    std::uint32_t rootValue = 0;

    /// Bytes of the state budget set aside for the table of group costs.
    std::uint64_t reservedBytes() const { return reserve; }
    std::size_t storedCosts() const { return costs.size(); }

private:
    /// A cost that no push limit reaches: the group cannot be brought home at all.
    static constexpr std::uint32_t Unreachable = 1u << 24;
    /// Sorts the at most three cells, or home indexes, of a group.
    template <typename T>
    static void sortGroup(T* items, unsigned k) {
        for (unsigned i = 1; i < k; ++i)
            for (unsigned j = i; j > 0 && items[j] < items[j - 1]; --j)
                std::swap(items[j], items[j - 1]);
    }

    // The group search and its table of costs (group_search.cpp).
    struct StoredCost {
        std::uint32_t cost = 0;  ///< onto any homes
        std::uint32_t floor = 0; ///< at least this onto homes not among the sets found
        std::uint32_t first = 0; ///< the sets of homes found, in homeSets
        std::uint32_t count = 0;
        bool conflict = false; ///< the cost exceeds that of the tokens each on its own
    };
    /// The cost of bringing a group onto these homes (indexes into the home list, ascending).
    struct HomeSet {
        std::uint8_t home[3];
        std::uint32_t cost;
    };
    /// Sets of homes a group search records beside the first one it reaches.
    static constexpr std::size_t MaxHomeSets = 16;
    StoredCost lookUp(const Cell* cells, unsigned k, unsigned pusher);

    struct Group {
        std::uint8_t token[3];
        std::uint8_t size; ///< 0 for a free entry
        std::uint32_t cost;
    };
    struct Level {
        std::vector<std::uint8_t> groupOf; ///< per token: its entry in groups, or NoGroup
        std::vector<Group> groups;
        std::uint32_t groupSum = 0; ///< the costs of the groups
        bool valid = false;         ///< the groups are up to date for the position at this depth
    };
    static constexpr std::uint8_t NoGroup = 0xFF;

    Level& level(std::uint32_t depth);
    void chooseGroups(const Position& p, Level& at);
    /// Tries to put token t, in no group, into a group with others in no group nearby.
    void joinNeighbours(const Position& p, Level& at, unsigned t);
    /// Re-costs group g after a push of one of its tokens; dissolves it if it no longer
    /// conflicts.
    void recost(const Position& p, Level& at, unsigned g);
    bool tryGroup(const Position& p, Level& at, const unsigned* tokens, unsigned k);
    /// The least-cost assignment of every token to a home of its own; leaves its potentials in
    /// potentialRow (by token, from 1) and potentialColumn (by home, from 1).
    std::uint32_t assign(const Position& p);
    /// What group g adds to the assignment of every token, whose potentials are at hand.
    std::uint32_t groupExtra(const Position& p, const Group& g);
    std::uint32_t total(const Position& p, Level& at, std::uint32_t depth, std::uint32_t budget);
    /// Counts a bound that the search tries against its budget; answers it.
    std::uint32_t counted(std::uint32_t bound, std::uint32_t budget);
    /// What the position's own assignment costs: at least the least-cost assignment.
    std::uint32_t assigned(const Position& p) const;

    Distance distance(unsigned home, unsigned cell, unsigned pusher) const {
        return tables[home]->lookup(cell, pusher);
    }
    /// The lowest cell that the pusher reaches from `pusher` with only these cells blocked
    /// besides walls; marks the reached cells with the current stamp.
    unsigned normalize(const Cell* cells, unsigned k, unsigned pusher);
    /// The group's cost onto any homes; the sets of homes it reached, with their costs, are
    /// left in `found`, and `floor` bounds the cost onto any other set.
    std::uint32_t search(const Cell* cells, unsigned k, unsigned pusher, std::uint32_t& floor);
    /// The tokens' own distances onto these homes, each token to one of them.
    std::uint32_t ownCost(const Cell* cells, unsigned k, unsigned pusher,
                          const std::uint8_t* homes) const;

    SearchContext& x;
    TableList tables;                 ///< the base tables: no token fixed
    std::vector<std::uint8_t> open;   ///< per cell: floor that no wall takes
    std::vector<std::uint8_t> dead;   ///< per cell: no home is reachable from it
    std::vector<std::uint8_t> home;   ///< per cell: a home
    std::vector<int> rowOf, columnOf; ///< per cell
    std::vector<std::uint32_t> stamp;
    std::uint32_t stampClock = 0;
    std::vector<Cell> stack;
    std::unordered_map<std::uint64_t, StoredCost> costs;
    std::vector<HomeSet> homeSets;
    std::vector<HomeSet> found;
    std::vector<unsigned> homeIndex; ///< per cell: its place in the home list
    std::uint64_t reserve = 0;
    std::uint32_t overflowsSeen = 0;
    unsigned rootParity = 0; ///< parity of the pushes still needed at the root, when it holds
    bool parityHolds = false;
    std::vector<Level> levels;
    std::uint32_t tried = 0;     ///< bounds tried in the current window
    std::uint32_t cuts = 0;      ///< of which cut
    std::uint32_t resting = 0;   ///< positions still to pass by
    std::uint32_t allowance = 0; ///< states a group search may expand
    std::vector<std::int64_t> scratchCost, potentialRow, potentialColumn, minimum;
    std::vector<int> matchedRow, way;
    std::vector<std::uint8_t> used;
    /// Puzzles with more homes than this take no group into the bound.
    static constexpr unsigned MaxHomesInExtra = 64;
    std::int64_t groupReduced[3 * MaxHomesInExtra] = {};
};

/// Switches the group bound on for the search of `root`, whose start position is built, and
/// computes the root's value.
void enableGroupBound(Position& root);

} // namespace kravix
