// One node of the push search: the board, the tokens in cell order, the token-to-home
// assignment of the lower bound, and the pusher. All variable data lives in one buffer per
// position, so a child is one block copy; buffers come from a last-in-first-out pool. A
// position lives with the tables: it reads the sizes and offsets of the search context that its
// children share, and a root owns that context.
#pragma once

#include "puzzle/board_entries.h"
#include "types.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kravix {

class SearchContext;
struct PuzzleLayout;

/// Hands out position buffers and takes them back in strict last-in-first-out order. It never
/// gives memory back before it is destroyed, so a search touches the allocator only when it
/// goes deeper than ever before.
class PositionPool {
public:
    explicit PositionPool(std::uint32_t bufferSize) : bufferSize(bufferSize) {}
    std::uint8_t* takeBuffer();
    void releaseBuffer() { --cursor; }
    std::size_t bufferCount() const { return buffers.size(); }

    const std::uint32_t bufferSize;

private:
    std::vector<std::unique_ptr<std::uint8_t[]>> buffers;
    std::size_t cursor = 0; ///< buffers before it are in use
};

class Position {
public:
    struct ChildOf {};

    /// A root: creates the main context from the layout and the pool sized from it. The cells
    /// are filled afterwards by the start-position builder.
    explicit Position(const PuzzleLayout& layout);
    /// A sub-position with k tokens and a context and pool of its own. With copyBoard (only for
    /// k equal to the source's token count) the whole buffer is copied; without it every token
    /// is left out and every floor cell gets reach byte 2.
    Position(const Position& source, unsigned k, bool copyBoard);
    /// A child: a copy of the parent's buffer, sharing its context and pool.
    Position(const Position& parent, ChildOf);
    ~Position();
    Position(const Position&) = delete;
    Position& operator=(const Position&) = delete;

    bool isBlocked(unsigned cell) const { return cells[cell].flags & CellBlocked; }

    void placeToken(unsigned t, unsigned cell);
    void removeToken(unsigned t);
    void resetFreeHomes();
    void refreshSlots();
    void moveFlags(unsigned from, unsigned to, std::uint8_t bits) {
        cells[from].flags &= static_cast<std::uint8_t>(~bits);
        cells[to].flags |= bits;
    }
    /// Restores rank and tokenAtRank after token t moved.
    void resortToken(unsigned t);
    /// Full reach recomputation: every free floor cell 2, then a flood from the pusher.
    void recomputeReach();
    /// The incremental reach rule after a push of a token from T to N in direction d: true
    /// when the reach bytes copied from the parent are still exact.
    bool reachStillExact(unsigned from, unsigned to, int d) const;
    /// Makes the reach bytes exact after a push onto `to` in direction d that has been applied
    /// (the token's new cell at reach 0, its old cell the pusher's); toWasReachable tells
    /// whether the pusher could walk onto `to` before. The bytes are those of a full
    /// recomputation, which it runs only when the filled cell may split the pusher's region.
    void updateReachAfterPush(unsigned to, int d, bool toWasReachable);
    /// Writes this position's state record into the context's key buffer.
    void buildStateRecord() const;

    SearchContext* context;
    PositionPool* pool;
    CellEntry* cells;
    TokenEntry* tokens;
    std::uint8_t settledPairs = 0;
    std::uint32_t lowerBound = 0;
    AssignmentEntry* assignment;
    Cell pusherCell = 0;
    std::int32_t level = 1;

private:
    void pointInto(std::uint8_t* buffer);
    /// True when the free cells around `to`, just filled by a push in direction d, may no
    /// longer all be connected.
    bool mayCutRegion(unsigned to, int d) const;
    /// Marks start and every ReachOther cell connected to it as the pusher's.
    void floodPusherFrom(unsigned start);
    void writeSentinel(unsigned index);

    std::unique_ptr<SearchContext> ownedContext; ///< set for roots and sub-positions
    std::unique_ptr<PositionPool> ownedPool;
};

} // namespace kravix
