/*
 * Stores dead-end patterns by pushed cell and direction, and tells the search whether the tokens
 * on the board complete one. Each list is flat: patterns of group size s lie end to end, s - 1
 * cells apiece, at index s - 2, and append, count and completes all rely on that layout.
 */
#include "tables/pattern_store.h"

#include "tables/position.h"
#include "tables/search_context.h"

#include <algorithm>

namespace kravix {

DeadEndPatternStore::DeadEndPatternStore(unsigned sizeCount, std::uint32_t ncells)
    : sizeCount(sizeCount), ncells(ncells), groups(static_cast<std::size_t>(ncells) * 4) {}

DeadEndPatternStore::DeadEndPatternStore(const DeadEndPatternStore& other)
    : sizeCount(other.sizeCount), ncells(other.ncells), groups(other.groups.size()) {
    // Every filled group gets lists of its own, so a later append to either store does not show in
    // the other.
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (!other.groups[i])
            continue;
        groups[i] = std::make_unique<std::vector<Cell>[]>(sizeCount);
        for (unsigned s = 0; s < sizeCount; ++s)
            groups[i][s] = other.groups[i][s];
    }
}

void DeadEndPatternStore::append(unsigned c, int d, unsigned s, const Cell* cells) {
    if (c >= ncells || d < 0 || d > 3 || s < 2 || s > sizeCount + 1)
        return;
    auto& group = groups[static_cast<std::size_t>(c) * 4 + d];
    if (!group)
        group = std::make_unique<std::vector<Cell>[]>(sizeCount);
    // Whole patterns only, or the later ones would be read out of step: for s = 4, nine stored
    // cells are three patterns.
    group[s - 2].insert(group[s - 2].end(), cells, cells + (s - 1));
}

std::uint64_t DeadEndPatternStore::count(unsigned s) const {
    if (s < 2 || s > sizeCount + 1)
        return 0;
    std::uint64_t total = 0;
    for (const auto& group : groups)
        if (group)
            total += group[s - 2].size() / (s - 1);
    return total;
}

bool DeadEndPatternStore::completes(const CellEntry* cells, unsigned c, int d,
                                    unsigned sizeLimit) const {
    const auto& group = groups[static_cast<std::size_t>(c) * 4 + d];
    if (!group)
        return false;
    const unsigned last = std::min(sizeLimit, sizeCount);
    // Here m is the number of other tokens, one less than the group size; a sizeLimit of 0 tries
    // no list.
    for (unsigned m = 1; m <= last; ++m) {
        const std::vector<Cell>& patterns = group[m - 1];
        for (std::size_t at = 0; at + m <= patterns.size(); at += m) {
            unsigned j = 0;
            while (j < m && (cells[patterns[at + j]].flags & CellToken))
                ++j;
            if (j == m)
                return true;
        }
    }
    return false;
}

bool SearchContext::checkDeadEndPatterns(const Position& p, unsigned cell, int d) const {
    // True lets the push stand, also when there is no store.
    return deadEndPatterns == nullptr ||
           !deadEndPatterns->completes(p.cells, cell, d, patternSizeCount);
}

} // namespace kravix
