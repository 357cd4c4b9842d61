// Tunnel macros (TunnelMacros=on): a push that moves a token along a straight one-cell corridor
// goes on pushing it along to the first cell past the corridor's end, with no choice in
// between. That is safe only for some corridors: a straight run of floor cells, each walled on
// both sides across the run, that holds no home, ends on floor at both ends, and is the only
// way between its two ends (taking its cells out of the walls-only board separates them).
// With a token in such a run the pusher can never get to the far side, so nothing there moves
// and the token must leave through the far end: its remaining pushes may come first.
#pragma once

#include "puzzle/board_entries.h"
#include "types.h"

#include <cstdint>
#include <vector>

namespace kravix {

class Position;

/// Faults that only tests plant, to show that the safety tests catch an unsafe macro; all off
/// in every program.
struct TunnelFaults {
    bool chargeOnePush = false;    ///< a macro charged as one push in the push limit
    bool acceptHomes = false;      ///< runs with a home count as tunnels
    bool acceptNonBridges = false; ///< runs with a way round count as tunnels
};
extern TunnelFaults plantedTunnelFaults;

/// Per cell of a board of `ncells` cells: bit d set when a push in direction d onto the cell
/// goes on through a tunnel. Walls are the cells without CellFloor; homes are read from the
/// cells' CellHome bits.
std::vector<std::uint8_t> findTunnelCells(const CellEntry* cells, std::uint32_t ncells,
                                          const int (&offset)[4]);

/// Turns the macros on for the search from root: fills its context's tunnelMask.
void enableTunnelMacros(Position& root);

} // namespace kravix
