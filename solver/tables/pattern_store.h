// Dead-end patterns: for a push of the token on cell c in direction d, lists of the cells of
// the other tokens of a group (per group size) that make the push lead nowhere.
#pragma once

#include "types.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kravix {

struct CellEntry;

class DeadEndPatternStore {
public:
    /// sizeCount lists per (cell, direction): group sizes 2 .. sizeCount + 1.
    DeadEndPatternStore(unsigned sizeCount, std::uint32_t ncells);
    /// A copy that other threads may read while the original grows.
    DeadEndPatternStore(const DeadEndPatternStore& other);
    DeadEndPatternStore& operator=(const DeadEndPatternStore&) = delete;

    /// Appends one pattern of s - 1 cells to the list (c, d, s). Arguments out of range are
    /// ignored.
    void append(unsigned c, int d, unsigned s, const Cell* cells);
    /// Number of patterns of group size s.
    std::uint64_t count(unsigned s) const;
    const std::vector<Cell>& list(unsigned c, int d, unsigned s) const {
        const auto& group = groups[static_cast<std::size_t>(c) * 4 + d];
        return group ? group[s - 2] : noPatterns;
    }
    unsigned sizes() const { return sizeCount; }
    /// Does a recorded pattern of group size 2 .. sizeLimit + 1 for the push of the token on c
    /// in direction d have a token on each of its cells? Smaller sizes are tried first.
    bool completes(const CellEntry* cells, unsigned c, int d, unsigned sizeLimit) const;

private:
    unsigned sizeCount;
    std::uint32_t ncells;
    /// Per (cell, direction), the lists of every group size, made with the first pattern: most
    /// pushes have none, and their check ends at one null pointer.
    std::vector<std::unique_ptr<std::vector<Cell>[]>> groups;
    static inline const std::vector<Cell> noPatterns{};
};

} // namespace kravix
