// Dead-end patterns: for a push of the token on cell c in direction d, lists of the cells of
// the other tokens of a group (per group size) that make the push lead nowhere.
#pragma once

#include "types.h"

#include <cstdint>
#include <vector>

namespace kravix {

class DeadEndPatternStore {
public:
    /// sizeCount lists per (cell, direction): group sizes 2 .. sizeCount + 1.
    DeadEndPatternStore(unsigned sizeCount, std::uint32_t ncells);

    /// Appends one pattern of s - 1 cells to the list (c, d, s).
    void append(unsigned c, int d, unsigned s, const Cell* cells);
    /// Number of patterns of group size s.
    std::uint64_t count(unsigned s) const;
    const std::vector<Cell>& list(unsigned c, int d, unsigned s) const {
        return lists[(static_cast<std::size_t>(c) * 4 + d) * sizeCount + (s - 2)];
    }
    unsigned sizes() const { return sizeCount; }

private:
    unsigned sizeCount;
    std::vector<std::vector<Cell>> lists;
};

} // namespace kravix
