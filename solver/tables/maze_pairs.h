// The room bound's part outside the room, switched on with it by StrongBound: for one token
// and for two, the fewest pushes until each has reached a door of the room, with the pusher's
// side of the floor counted. A token that reaches a door is taken off the board, and every
// other token is left out, so one table serves every pair; why the pairs may be added up is
// argued in maze_pairs.cpp.
#pragma once

#include "types.h"

#include <cstdint>
#include <vector>

namespace kravix {

class MazePairs {
public:
    /// Per cell of the board: open floor, dead, in the room, a door. Builds the table of single
    /// tokens, and that of pairs when it fits in pairByteLimit bytes.
    MazePairs(const std::vector<std::uint8_t>& open, const std::vector<std::uint8_t>& dead,
              const std::vector<std::uint8_t>& inRoom, const std::vector<std::uint8_t>& door,
              const int (&offset)[4], std::uint64_t pairByteLimit);

    /// A cost no push limit reaches.
    static constexpr std::uint32_t Unreachable = 1u << 24;

    /// Whether tokens on `cell` are counted: floor outside the room, neither dead nor a door.
    bool counted(unsigned cell) const { return slotOfCell[cell] >= 0; }
    /// The fewest pushes that bring a lone token on a counted cell to a door, the pusher on
    /// `pusher`; Unreachable where it cannot get there.
    std::uint32_t single(unsigned cell, unsigned pusher) const {
        return widen(singles[static_cast<std::size_t>(slotOfCell[cell]) * standCount +
                             static_cast<std::size_t>(standOfCell[pusher])]);
    }
    bool hasPairs() const { return !pairs.empty(); }
    /// The same for two tokens on counted cells a != b, alone on the board: every push of
    /// either until each has reached a door.
    std::uint32_t pair(unsigned a, unsigned b, unsigned pusher) const {
        const std::size_t i = static_cast<std::size_t>(slotOfCell[a]);
        const std::size_t j = static_cast<std::size_t>(slotOfCell[b]);
        return widen(pairs[pairIndex(std::min(i, j), std::max(i, j)) * standCount +
                           static_cast<std::size_t>(standOfCell[pusher])]);
    }

    std::uint64_t tableBytes() const { return singles.size() + pairs.size(); }
    unsigned countedCells() const { return slotCount; }

private:
    static std::uint32_t widen(std::uint8_t v) { return v == 255 ? Unreachable : v; }
    std::size_t pairIndex(std::size_t i, std::size_t j) const {
        return i * (2 * slotCount - i - 1) / 2 + (j - i - 1);
    }
    void build(const std::vector<std::uint8_t>& open, const std::vector<std::uint8_t>& door,
               const int (&offset)[4]);

    unsigned slotCount = 0;  ///< counted cells
    unsigned standCount = 0; ///< cells the pusher may stand on
    std::vector<std::int32_t> slotOfCell, standOfCell;
    std::vector<Cell> cellOfSlot, cellOfStand;
    std::vector<std::uint8_t> singles; ///< by slot * standCount + stand; 255 unreached
    std::vector<std::uint8_t> pairs;   ///< by pairIndex * standCount + stand
};

/// Faults that tests plant in the pair table, to show that they catch them: None everywhere
/// else. PairOneTooHigh builds every non-zero pair entry one push too high; NearPairUnreachable
/// takes every pair a few pushes from the doors for one that cannot get there.
enum class MazeFault { None, PairOneTooHigh, NearPairUnreachable };
extern MazeFault plantedMazeFault;

} // namespace kravix
