// What a position's buffer holds, entry by entry: its cells, its tokens in cell order and the
// token-to-home assignment of the lower bound. The position that fills and reads them, with the
// search context it shares, lives with the tables.
#pragma once

#include "types.h"

#include <cstdint>

namespace kravix {

struct CellEntry {
    std::uint8_t flags; ///< Cell* bits
    std::uint8_t reach; ///< Reach* value
};

struct TokenEntry {
    Cell cell;                ///< 0 while the token is off the board
    std::uint8_t slot;        ///< assignment entry that holds this token
    std::uint8_t rank;        ///< place of this token in ascending cell order
    std::uint8_t tokenAtRank; ///< in entry r: the token whose rank is r
    std::uint8_t spare;
};
static_assert(sizeof(TokenEntry) == sizeof(Cell) + 4);

struct AssignmentEntry {
    std::uint8_t token; ///< ntokens means none
    std::uint8_t home;  ///< index into the context's home cells
};
static_assert(sizeof(AssignmentEntry) == 2);

/// Buffer bytes of one position: cells, token table (with its sentinel) and assignment table.
constexpr std::uint32_t positionBufferSize(std::uint32_t ncells, unsigned ntokens,
                                           unsigned nhomes) {
    return 2 * ncells + static_cast<std::uint32_t>(sizeof(TokenEntry)) * (ntokens + 1) + 2 * nhomes;
}

} // namespace kravix
