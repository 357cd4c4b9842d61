#include "tables/position.h"

#include "puzzle/state_record.h"
#include "tables/search_context.h"
#include "text/puzzle_layout.h"

#include <bit>
#include <cstring>

namespace kravix {

std::uint8_t* PositionPool::takeBuffer() {
    if (cursor == buffers.size())
        buffers.push_back(std::make_unique<std::uint8_t[]>(bufferSize));
    return buffers[cursor++].get();
}

Position::Position(const PuzzleLayout& layout)
    : ownedContext(std::make_unique<SearchContext>(layout)) {
    context = ownedContext.get();
    ownedPool = std::make_unique<PositionPool>(
        positionBufferSize(context->ncells, context->ntokens, context->nhomes));
    pool = ownedPool.get();
    pointInto(pool->takeBuffer());
    writeSentinel(context->ntokens);
}

Position::Position(const Position& source, unsigned k, bool copyBoard)
    : settledPairs(source.settledPairs), lowerBound(source.lowerBound),
      pusherCell(source.pusherCell),
      ownedContext(std::make_unique<SearchContext>(*source.context, k)) {
    context = ownedContext.get();
    ownedPool = std::make_unique<PositionPool>(
        positionBufferSize(context->ncells, context->ntokens, context->nhomes));
    pool = ownedPool.get();
    std::uint8_t* buffer = pool->takeBuffer();
    pointInto(buffer);
    if (copyBoard) {
        std::memcpy(buffer, source.cells, pool->bufferSize);
        return;
    }
    lowerBound = 0;
    settledPairs = 0;
    const std::uint32_t ncells = context->ncells;
    for (std::uint32_t c = 0; c < ncells; ++c) {
        CellEntry e = source.cells[c];
        e.flags &= static_cast<std::uint8_t>(~CellToken);
        e.reach = (e.flags & CellFloor) ? ReachOther : ReachNone;
        cells[c] = e;
    }
    // Tokens off the board in identity order, so a board rebuilt by placing tokens starts
    // from a consistent token table and assignment.
    for (unsigned t = 0; t < k; ++t)
        tokens[t] = TokenEntry{0, static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(t),
                               static_cast<std::uint8_t>(t), 0};
    writeSentinel(k);
    resetFreeHomes();
    for (unsigned i = 0; i < k && i < context->nhomes; ++i)
        assignment[i] = AssignmentEntry{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i)};
}

Position::Position(const Position& parent, ChildOf)
    : context(parent.context), pool(parent.pool), settledPairs(parent.settledPairs),
      lowerBound(parent.lowerBound), pusherCell(parent.pusherCell), level(parent.level + 1) {
    std::uint8_t* buffer = pool->takeBuffer();
    pointInto(buffer);
    std::memcpy(buffer, parent.cells, pool->bufferSize);
}

Position::~Position() {
    pool->releaseBuffer();
    --level;
}

void Position::pointInto(std::uint8_t* buffer) {
    const std::uint32_t cellBytes = 2 * context->ncells;
    cells = reinterpret_cast<CellEntry*>(buffer);
    tokens = reinterpret_cast<TokenEntry*>(buffer + cellBytes);
    assignment = reinterpret_cast<AssignmentEntry*>(buffer + cellBytes +
                                                    sizeof(TokenEntry) * (context->ntokens + 1));
}

void Position::writeSentinel(unsigned index) {
    const auto n = static_cast<std::uint8_t>(index);
    tokens[index] = TokenEntry{0, n, n, n, 0};
}

void Position::placeToken(unsigned t, unsigned cell) {
    cells[cell].flags |= CellToken;
    cells[cell].reach = ReachNone;
    const auto n = static_cast<std::uint8_t>(t);
    tokens[t] = TokenEntry{static_cast<Cell>(cell), n, n, n, 0};
    assignment[t] = AssignmentEntry{n, n};
}

void Position::removeToken(unsigned t) {
    const unsigned cell = tokens[t].cell;
    if (cell == 0)
        return;
    cells[cell].flags &= static_cast<std::uint8_t>(~CellToken);
    cells[cell].reach = ReachOther;
    tokens[t].cell = 0;
}

void Position::resetFreeHomes() {
    const auto none = static_cast<std::uint8_t>(context->ntokens);
    for (unsigned i = context->ntokens; i < context->nhomes; ++i)
        assignment[i] = AssignmentEntry{none, static_cast<std::uint8_t>(i)};
}

void Position::refreshSlots() {
    for (unsigned i = 0; i < context->ntokens; ++i)
        tokens[assignment[i].token].slot = static_cast<std::uint8_t>(i);
}

void Position::resortToken(unsigned t) {
    const unsigned n = context->ntokens;
    const Cell cell = tokens[t].cell;
    unsigned r = tokens[t].rank;
    auto swapWith = [&](unsigned other) {
        const unsigned u = tokens[other].tokenAtRank;
        tokens[t].rank = static_cast<std::uint8_t>(other);
        tokens[u].rank = static_cast<std::uint8_t>(r);
        tokens[r].tokenAtRank = static_cast<std::uint8_t>(u);
        tokens[other].tokenAtRank = static_cast<std::uint8_t>(t);
        r = other;
    };
    while (r > 0 && cell < tokens[tokens[r - 1].tokenAtRank].cell)
        swapWith(r - 1);
    while (r + 1 < n && cell > tokens[tokens[r + 1].tokenAtRank].cell)
        swapWith(r + 1);
}

void Position::recomputeReach() {
    // Every free floor cell to ReachOther, then the flood. Four cells at a time as one 64-bit
    // word, flags in the low byte of each 16-bit lane: no branch on the cells, whose tokens
    // would make one unpredictable, and no cell list.
    static_assert(sizeof(CellEntry) == 2 && std::endian::native == std::endian::little);
    constexpr std::uint64_t lanes = 0x0001000100010001u;
    constexpr std::uint64_t kind = lanes * (CellFloor | CellBlocked);
    std::uint8_t* const bytes = reinterpret_cast<std::uint8_t*>(cells);
    const std::uint32_t ncells = context->ncells;
    std::uint32_t c = 0;
    for (; c + 4 <= ncells; c += 4) {
        std::uint64_t word;
        std::memcpy(&word, bytes + 2 * c, sizeof word);
        // A lane's top bit is set where its kind bits are not those of free floor: the lane
        // values are at most 0x0B, so adding 0x7FFF carries into no other lane.
        const std::uint64_t other =
            (((word & kind) ^ (lanes * CellFloor)) + lanes * 0x7FFF) & (lanes * 0x8000);
        const std::uint64_t reach = ((other ^ (lanes * 0x8000)) >> 15) * 0xFF00;
        word = (word & ~reach) | (reach & (lanes * (std::uint64_t{ReachOther} << 8)));
        std::memcpy(bytes + 2 * c, &word, sizeof word);
    }
    for (; c < ncells; ++c)
        if ((cells[c].flags & (CellFloor | CellBlocked)) == CellFloor)
            cells[c].reach = ReachOther;
    floodPusherFrom(pusherCell);
}

bool Position::mayCutRegion(unsigned to, int d) const {
    const int* ring = context->neighbourRing;
    const int e = sideRingIndex[d];
    // Ring of `to` from its first side: side, corner, ahead, corner, side, corner, behind,
    // corner. Behind is the token's old cell, free now that the pusher stands on it.
    bool open[8];
    for (int k = 0; k < 8; ++k)
        open[k] = !isBlocked(static_cast<unsigned>(static_cast<int>(to) + ring[(e + k) & 7]));
    open[6] = true;
    // The token cell was blocked before, so paths through `to` entered and left it through the
    // sides and ahead; they can go around it instead unless those fall into separate arcs of
    // free ring cells. Count the arcs that hold a free side: each free side starts one,
    // unless it continues the arc of the free side before it.
    bool link[4];
    for (int k = 0; k < 4; ++k)
        link[k] = open[2 * k] && open[2 * k + 1] && open[(2 * k + 2) & 7];
    int arcs = 0;
    for (int k = 0; k < 4; ++k)
        arcs += open[2 * k] && !link[(k + 3) & 3];
    if (arcs == 0)
        arcs = 1; // a full circle
    // The arc that holds behind alone is no path's way in or out.
    if (!link[2] && !link[3])
        --arcs;
    return arcs > 1;
}

bool Position::reachStillExact(unsigned from, unsigned to, int d) const {
    if (mayCutRegion(to, d))
        return false;
    // Stepping onto the old token cell may join another region (or touch a token).
    const int* ring = context->neighbourRing;
    const int e = sideRingIndex[d];
    const auto back1 = static_cast<unsigned>(static_cast<int>(to) + ring[(e - 1) & 7]);
    const auto back2 = static_cast<unsigned>(static_cast<int>(to) + ring[(e - 3) & 7]);
    const std::uint8_t reach = cells[from].reach;
    if ((cells[back1].flags & CellFloor) && cells[back1].reach != reach)
        return false;
    if ((cells[back2].flags & CellFloor) && cells[back2].reach != reach)
        return false;
    return true;
}

void Position::updateReachAfterPush(unsigned to, int d, bool toWasReachable) {
    // Only a cell of the pusher's own region can cut it in two when it fills up.
    if (toWasReachable && mayCutRegion(to, d)) {
        recomputeReach();
        return;
    }
    // The region stays whole, and the pusher, now on the old token cell, joins whatever lies
    // beside that cell: the regions of its two side neighbours become the pusher's.
    const int* ring = context->neighbourRing;
    const int e = sideRingIndex[d];
    const auto back1 = static_cast<unsigned>(static_cast<int>(to) + ring[(e - 1) & 7]);
    const auto back2 = static_cast<unsigned>(static_cast<int>(to) + ring[(e - 3) & 7]);
    if (cells[back1].reach == ReachOther)
        floodPusherFrom(back1);
    if (cells[back2].reach == ReachOther)
        floodPusherFrom(back2);
}

void Position::floodPusherFrom(unsigned start) {
    // Each cell enters the stack once, when it is marked, so ncells entries suffice.
    Cell* const stack = context->floodStack.data();
    CellEntry* const board = cells;
    const int* offset = context->directionOffset;
    const int left = offset[0], up = offset[1], right = offset[2], down = offset[3];
    std::size_t top = 0;
    board[start].reach = ReachPusher;
    stack[top++] = static_cast<Cell>(start);
    auto visit = [&](unsigned n) {
        if (board[n].reach == ReachOther) {
            board[n].reach = ReachPusher;
            stack[top++] = static_cast<Cell>(n);
        }
    };
    while (top > 0) {
        const int c = stack[--top];
        visit(static_cast<unsigned>(c + left));
        visit(static_cast<unsigned>(c + up));
        visit(static_cast<unsigned>(c + right));
        visit(static_cast<unsigned>(c + down));
    }
}

void Position::buildStateRecord() const {
    std::uint8_t* r = context->keyBuffer.data();
    const unsigned n = context->ntokens;
    record::setPushes(r, static_cast<Pushes>(context->depth));
    record::setLimit(r, static_cast<Pushes>(context->pushLimit));
    r[record::CountOffset] = static_cast<std::uint8_t>(n);
    const int w = context->directionOffset[3];
    // The pusher's region is named by one neighbour cell of the first token it touches.
    const int around[4] = {-w, 1, w, -1};
    // Locals: the record's byte stores may alias the members, which would reload them.
    const TokenEntry* const table = tokens;
    const CellEntry* const board = cells;
    Cell representative = 0;
    unsigned rank = 0;
    for (; rank < n; ++rank) {
        const Cell c = table[table[rank].tokenAtRank].cell;
        record::setCell(r, rank, c);
        // The four neighbours as bits, in the order of `around`: one branch per token rather
        // than one per neighbour.
        const CellEntry* const at = board + c;
        const unsigned touching = static_cast<unsigned>(at[-w].reach == ReachPusher) |
                                  static_cast<unsigned>(at[1].reach == ReachPusher) << 1 |
                                  static_cast<unsigned>(at[w].reach == ReachPusher) << 2 |
                                  static_cast<unsigned>(at[-1].reach == ReachPusher) << 3;
        if (touching != 0) {
            representative =
                static_cast<Cell>(static_cast<int>(c) + around[std::countr_zero(touching)]);
            ++rank;
            break;
        }
    }
    for (; rank < n; ++rank)
        record::setCell(r, rank, table[table[rank].tokenAtRank].cell);
    record::setRepresentative(r, representative);
}

} // namespace kravix
