// A third lower bound, switched on by StrongBound: where the homes lie in a room that tokens
// enter only over a few door cells, a table built before the search holds, for every
// arrangement of tokens in the room and every part of the floor the pusher may stand in, the
// fewest pushes that fill the room's homes with tokens that appear at its doors when needed.
// Outside, each token needed to fill the room counts its fewest pushes to a door, and where all
// of them must come in, disjoint pairs count their pushes together (maze_pairs.h). Why the
// parts add up is argued in room_bound.cpp; the search takes the larger of this and its own
// bound.
#pragma once

#include "types.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kravix {

class MazePairs;
class Position;

class RoomBound {
public:
    /// Chooses the room from the walls, dead cells and homes of the root, whose start position
    /// is built, and builds its table in at most tableByteLimit bytes. found() tells whether a
    /// room was taken; without one the bound is 0 everywhere.
    RoomBound(const Position& root, std::uint64_t tableByteLimit);
    ~RoomBound();

    bool found() const { return !cost.empty(); }

    /// The bound of p: the room's pushes plus those of the cheapest tokens that must come in;
    /// Unreachable where the room cannot be filled at all. Reads the table only: one object
    /// serves every thread.
    std::uint32_t boundAt(const Position& p) const;

    /// A bound above every push limit.
    static constexpr std::uint32_t Unreachable = 1u << 24;

    /// The room's cells (those a token may stand on first, then the dead ones), its door
    /// cells and its homes, for tests and measurements.
    const std::vector<Cell>& roomCells() const { return room; }
    const std::vector<Cell>& doorCells() const { return doors; }
    unsigned roomHomes() const { return homesInRoom; }
    unsigned tokenCellCount() const { return tokenCells; }
    unsigned nodes() const { return nodeCount; }
    /// The table of the tokens outside, built with the room's.
    const MazePairs* mazePairs() const { return maze.get(); }
    std::uint64_t tableBytes() const;
    /// Milliseconds that choosing the room and building its table took.
    std::uint32_t buildMillis = 0;

    /// The bound of the root, as the driver prints it.
    std::uint32_t rootValue = 0;

private:
    void chooseRoom(const Position& root, std::uint64_t tableByteLimit);
    void buildGraph(const Position& root);
    void buildTable();
    void buildMaze(std::uint64_t pairByteLimit);
    /// The nodes the pusher reaches from `start` with tokens on the room cells `tokens`.
    std::uint64_t reachedFrom(unsigned start, std::uint64_t tokens) const;
    /// The smallest node of the pusher's part of the floor when it stands on node `start` and
    /// the room's tokens are on `tokens`.
    unsigned regionOf(unsigned start, std::uint64_t tokens) const;

    /// A step back of the table's search: the pusher on node `at` pulls a token from `from`
    /// onto `at` (or, from a door, off the room) and steps back onto `behind`. Bits are those
    /// of the room's token cells, NoBit for a door.
    struct Pull {
        std::uint8_t at, behind;
        std::int8_t into, from;
    };
    static constexpr std::int8_t NoBit = -1;

    std::vector<std::uint8_t> open, dead, home;
    std::vector<Cell> room;  ///< token cells (bits 0 .. tokenCells - 1), then dead ones
    std::vector<Cell> doors; ///< floor beside the token cells, outside the room
    unsigned tokenCells = 0;
    unsigned nodeCount = 0; ///< the room's cells, then one node per part of the outside floor
    unsigned homesInRoom = 0;
    std::uint64_t homeMask = 0;
    std::vector<std::int16_t> nodeOfCell;   ///< per cell: its node, -1 for walls
    std::vector<std::int8_t> bitOfCell;     ///< per cell: its token bit, -1 outside or dead
    std::vector<std::uint8_t> inRoom;       ///< per cell
    std::vector<std::uint64_t> adjacent;    ///< per node: the nodes beside it
    std::vector<std::vector<Pull>> pullsAt; ///< per node: the pulls with the pusher on it
    std::vector<std::uint8_t> cost;         ///< by tokens * nodeCount + region; 255 unreached
    std::unique_ptr<MazePairs> maze;        ///< the pushes of tokens outside to the doors
    int offset[4] = {};
    unsigned ntokens = 0;
};

/// Faults that tests plant in the room's table, to show that they catch them; None everywhere
/// else. OneTooHigh builds every non-zero cost one push too high; LastPushUnreachable takes
/// every arrangement one push from the goal for one that cannot reach it.
enum class RoomFault { None, OneTooHigh, LastPushUnreachable };
extern RoomFault plantedRoomFault;

/// Switches the room bound on for the search of `root`, whose start position is built, where
/// its homes lie in a room that fits; sets aside the table's bytes from the stored states.
void enableRoomBound(Position& root);

} // namespace kravix
