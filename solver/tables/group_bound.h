// A second lower bound, switched on by GroupBound: tokens that get in each other's way are
// taken in small groups, and each group counts the fewest pushes that bring just its tokens
// onto distinct homes with every other token taken off the board. Pushes of different tokens
// are different pushes, so the costs of disjoint groups add up, together with an assignment of
// the tokens in no group to homes of their own.
#pragma once

#include "tables/distance_tables.h"
#include "types.h"

#include <cstdint>
#include <unordered_map>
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

    /// The cost that the same tokens would have if they were alone, each with its own home.
    std::uint32_t separateCost(const Cell* cells, unsigned k, unsigned pusher) const;

    /// The bound of the root, as the driver prints it and starts the push limits from.
    std::uint32_t rootValue = 0;

    /// Bytes of the state budget set aside for the table of group costs.
    std::uint64_t reservedBytes() const { return reserve; }
    std::size_t storedCosts() const { return costs.size(); }

private:
    struct StoredCost {
        std::uint32_t cost;
        bool conflict; ///< the cost exceeds that of the tokens each on its own
    };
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
        std::uint32_t rest = 0;     ///< the assignment bound of the tokens in no group
        bool restValid = false;
        bool valid = false; ///< the groups are up to date for the position at this depth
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
    std::uint32_t restBound(const Position& p, const Level& at);
    std::uint32_t total(const Position& p, Level& at, std::uint32_t depth, std::uint32_t budget);
    /// What the position's own assignment gives the tokens in no group: at least their
    /// least-cost assignment.
    std::uint32_t assignedRest(const Position& p, const Level& at) const;

    Distance distance(unsigned home, unsigned cell, unsigned pusher) const {
        return tables[home]->lookup(cell, pusher);
    }
    /// The lowest cell that the pusher reaches from `pusher` with only these cells blocked
    /// besides walls; marks the reached cells with the current stamp.
    unsigned normalize(const Cell* cells, unsigned k, unsigned pusher);
    std::uint32_t search(const Cell* cells, unsigned k, unsigned pusher);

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
    std::uint64_t reserve = 0;
    std::uint32_t overflowsSeen = 0;
    unsigned rootParity = 0; ///< parity of the pushes still needed at the root, when it holds
    bool parityHolds = false;
    std::vector<Level> levels;
    std::vector<std::int64_t> scratchCost, potentialRow, potentialColumn, minimum;
    std::vector<int> matchedRow, way;
    std::vector<std::uint8_t> used;
};

/// Switches the group bound on for the search of `root`, whose start position is built, and
/// computes the root's value.
void enableGroupBound(Position& root);

} // namespace kravix
