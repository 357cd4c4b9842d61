#include "tables/room_bound.h"

#include "tables/floor_components.h"
#include "tables/maze_pairs.h"
#include "tables/position.h"
#include "tables/search_context.h"

#include <algorithm>
#include <array>
#include <chrono>

// Why the bound is a lower bound. Let R be the room's cells: any set of floor cells will do,
// the doors only make the bound strong. Its doors are the floor cells outside R beside a cell
// of R on which a token may stand; a token enters R only from a door. Split the pushes of any
// solution from p in two: those whose token leaves or lands on a cell of R (inside pushes), and
// those that go from a cell outside R to another (outside pushes). No push is in both.
//
// Inside: follow the solution, keeping only the tokens on R. Each inside push is a move of the
// table's problem, where outside R there are no tokens, a token may appear on a door for free
// and is pushed in from there, and a token pushed out onto a door is gone: the pusher walks
// over fewer tokens than in the solution, so every push it makes there it can make here. The
// solution ends with every home filled, and as many tokens as homes means R then holds its
// homes and nothing else: the table's goal. So the inside pushes are at least the table's cost
// of p's tokens on R and its pusher's part of the floor, which the table's breadth-first search
// backwards from that goal finds for every arrangement.
//
// Outside: R ends with k tokens, its homes, and at most m of them are on R now, so at least
// k - m tokens now outside must get into R. Each of them must first reach a door, over cells
// outside R, so by outside pushes of its own: at least its fewest pushes to a door for a token
// alone on the board with the pusher (MazePairs::single). Different tokens' pushes are
// different pushes, so the k - m cheapest of those bound the outside pushes. Where every token
// outside must come in, disjoint pairs of them may count their pair's pushes instead of their
// two singles (maze_pairs.cpp).
//
// A token never stands on a dead cell in a search, nor is pushed onto one, so the table has no
// move that puts one there.

namespace kravix {

RoomFault plantedRoomFault = RoomFault::None;

namespace {

/// The most token cells a room may have: the table has a row for each set of them.
constexpr unsigned MaxTokenCells = 22;
/// Nodes are bits of a 64-bit mask.
constexpr unsigned MaxNodes = 64;
/// A table entry that the search backwards from the goal never reached.
constexpr std::uint8_t Unreached = 255;
/// The largest cost an entry holds; a larger one is stored as this, still a lower bound.
constexpr std::uint8_t CostCap = 254;
/// Sets of door cells of three are tried only among this many candidate doors.
constexpr std::size_t TripleDoorPool = 40;

} // namespace

RoomBound::RoomBound(const Position& root, std::uint64_t tableByteLimit) {
    const auto start = std::chrono::steady_clock::now();
    const SearchContext& x = *root.context;
    ntokens = x.ntokens;
    for (int d = 0; d < 4; ++d)
        offset[d] = x.directionOffset[d];
    open.assign(x.ncells, 0);
    dead.assign(x.ncells, 0);
    home.assign(x.ncells, 0);
    for (unsigned c = 0; c < x.ncells; ++c) {
        const std::uint8_t f = root.cells[c].flags;
        open[c] = (f & CellFloor) && !(f & CellWall);
        dead[c] = (f & CellDead) != 0;
        home[c] = (f & CellHome) != 0;
    }
    if (x.nhomes == x.ntokens && x.ntokens >= 1) {
        chooseRoom(root, tableByteLimit);
        if (!room.empty()) {
            buildGraph(root);
            buildTable();
            // The pairs take at most half as much again as the room's table may.
            buildMaze(tableByteLimit / 2);
        }
    }
    buildMillis = static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now() - start)
                                                 .count());
}

void RoomBound::chooseRoom(const Position& root, std::uint64_t tableByteLimit) {
    const SearchContext& x = *root.context;
    std::vector<Cell> openCells;
    for (unsigned c = 0; c < x.ncells; ++c)
        if (open[c])
            openCells.push_back(static_cast<Cell>(c));
    const FloorComponents parts(open, x.directionOffset, openCells);
    // Doors are looked for among the cells that split the floor and the one-wide passages.
    std::vector<Cell> pool;
    for (Cell c : openCells) {
        const bool across = !open[c + offset[0]] && !open[c + offset[2]];
        const bool along = !open[c + offset[1]] && !open[c + offset[3]];
        if (parts.splits(c) || across || along)
            pool.push_back(c);
    }

    // Of the rooms whose table fits, the one with the most homes, then the fewest doors, then
    // the most cells: a cell in the room is counted exactly, one outside only by its distance.
    std::vector<std::int32_t> label(x.ncells, -1);
    std::vector<Cell> stack;
    std::vector<std::uint8_t> blocked(x.ncells, 0);
    std::vector<std::uint8_t> chosen;
    unsigned bestHomes = 0, bestDoors = 0, bestCells = 0;

    // Labels the parts of the open floor that `blocked` leaves; answers their number.
    auto label_parts = [&](const std::vector<std::uint8_t>& wallOff) {
        std::fill(label.begin(), label.end(), -1);
        std::int32_t n = 0;
        for (Cell s : openCells) {
            if (wallOff[s] || label[s] >= 0)
                continue;
            label[s] = n;
            stack.assign(1, s);
            while (!stack.empty()) {
                const unsigned c = stack.back();
                stack.pop_back();
                for (int d = 0; d < 4; ++d) {
                    const unsigned nb = c + offset[d];
                    if (open[nb] && !wallOff[nb] && label[nb] < 0) {
                        label[nb] = n;
                        stack.push_back(static_cast<Cell>(nb));
                    }
                }
            }
            ++n;
        }
        return n;
    };

    std::vector<std::uint8_t> candidate(x.ncells, 0);
    auto consider = [&](const Cell* doorSet, unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            blocked[doorSet[i]] = 1;
        const std::int32_t n = label_parts(blocked);
        std::vector<std::uint8_t> withHome(static_cast<std::size_t>(n), 0);
        for (Cell c : openCells)
            if (home[c] && label[c] >= 0)
                withHome[static_cast<std::size_t>(label[c])] = 1;
        unsigned homes = 0, cells = 0, all = 0;
        std::fill(candidate.begin(), candidate.end(), 0);
        for (Cell c : openCells) {
            if (label[c] < 0 || !withHome[static_cast<std::size_t>(label[c])])
                continue;
            candidate[c] = 1;
            ++all;
            homes += home[c];
            cells += !dead[c];
        }
        for (unsigned i = 0; i < count; ++i)
            blocked[doorSet[i]] = 0;
        unsigned doorCount = 0;
        for (Cell c : openCells) {
            if (candidate[c] || dead[c])
                continue;
            for (int d = 0; d < 4; ++d) {
                const unsigned nb = c + offset[d];
                if (candidate[nb] && !dead[nb]) {
                    ++doorCount;
                    break;
                }
            }
        }
        if (homes < 2 || 2 * homes < x.nhomes || cells > MaxTokenCells || all > MaxNodes)
            return;
        const bool better = chosen.empty() || homes > bestHomes ||
                            (homes == bestHomes && (doorCount < bestDoors ||
                                                    (doorCount == bestDoors && cells > bestCells)));
        if (!better)
            return;
        const std::int32_t outsideParts = label_parts(candidate);
        const std::uint64_t nodes = all + static_cast<std::uint64_t>(outsideParts);
        if (nodes > MaxNodes || (std::uint64_t{1} << cells) * nodes > tableByteLimit)
            return;
        chosen = candidate;
        bestHomes = homes;
        bestDoors = doorCount;
        bestCells = cells;
    };

    consider(nullptr, 0);
    for (std::size_t i = 0; i < pool.size(); ++i) {
        consider(&pool[i], 1);
        for (std::size_t j = i + 1; j < pool.size(); ++j) {
            const Cell pair[2] = {pool[i], pool[j]};
            consider(pair, 2);
            if (pool.size() > TripleDoorPool)
                continue;
            for (std::size_t k = j + 1; k < pool.size(); ++k) {
                const Cell triple[3] = {pool[i], pool[j], pool[k]};
                consider(triple, 3);
            }
        }
    }
    if (chosen.empty())
        return;
    inRoom = chosen;
    for (Cell c : openCells)
        if (inRoom[c] && !dead[c])
            room.push_back(c);
    tokenCells = static_cast<unsigned>(room.size());
    for (Cell c : openCells)
        if (inRoom[c] && dead[c])
            room.push_back(c);
    for (Cell c : openCells) {
        if (inRoom[c] || dead[c])
            continue;
        for (int d = 0; d < 4; ++d)
            if (inRoom[c + offset[d]] && !dead[c + offset[d]]) {
                doors.push_back(c);
                break;
            }
    }
}

void RoomBound::buildGraph(const Position& root) {
    const SearchContext& x = *root.context;
    nodeOfCell.assign(x.ncells, -1);
    bitOfCell.assign(x.ncells, -1);
    for (unsigned i = 0; i < room.size(); ++i) {
        nodeOfCell[room[i]] = static_cast<std::int16_t>(i);
        if (i < tokenCells) {
            bitOfCell[room[i]] = static_cast<std::int8_t>(i);
            if (home[room[i]]) {
                homeMask |= std::uint64_t{1} << i;
                ++homesInRoom;
            }
        }
    }
    // The floor outside the room holds no token of the table's problem: each of its parts is
    // one node, all of whose cells the pusher reaches once it reaches one.
    nodeCount = static_cast<unsigned>(room.size());
    std::vector<Cell> stack;
    for (unsigned s = 0; s < x.ncells; ++s) {
        if (!open[s] || inRoom[s] || nodeOfCell[s] >= 0)
            continue;
        nodeOfCell[s] = static_cast<std::int16_t>(nodeCount);
        stack.assign(1, static_cast<Cell>(s));
        while (!stack.empty()) {
            const unsigned c = stack.back();
            stack.pop_back();
            for (int d = 0; d < 4; ++d) {
                const unsigned nb = c + offset[d];
                if (open[nb] && !inRoom[nb] && nodeOfCell[nb] < 0) {
                    nodeOfCell[nb] = static_cast<std::int16_t>(nodeCount);
                    stack.push_back(static_cast<Cell>(nb));
                }
            }
        }
        ++nodeCount;
    }
    adjacent.assign(nodeCount, 0);
    pullsAt.assign(nodeCount, {});
    for (unsigned c = 0; c < x.ncells; ++c) {
        if (!open[c])
            continue;
        const unsigned a = static_cast<unsigned>(nodeOfCell[c]);
        for (int d = 0; d < 4; ++d) {
            const unsigned ahead = c + offset[d];
            if (!open[ahead])
                continue;
            const unsigned b = static_cast<unsigned>(nodeOfCell[ahead]);
            if (a != b)
                adjacent[a] |= std::uint64_t{1} << b;
            // The pusher on c pulls the token on `ahead` onto c and steps back.
            const unsigned behind = c - offset[d];
            if (!open[behind] || dead[c] || dead[ahead])
                continue;
            if (!inRoom[c] && !inRoom[ahead])
                continue;
            Pull pull{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(nodeOfCell[behind]),
                      bitOfCell[c], bitOfCell[ahead]};
            pullsAt[a].push_back(pull);
        }
    }
}

std::uint64_t RoomBound::reachedFrom(unsigned start, std::uint64_t tokens) const {
    const std::uint64_t free = ~tokens;
    std::uint64_t reached = std::uint64_t{1} << start;
    std::uint64_t frontier = reached;
    while (frontier != 0) {
        const unsigned v = static_cast<unsigned>(__builtin_ctzll(frontier));
        frontier &= frontier - 1;
        const std::uint64_t fresh = adjacent[v] & free & ~reached;
        reached |= fresh;
        frontier |= fresh;
    }
    return reached;
}

unsigned RoomBound::regionOf(unsigned start, std::uint64_t tokens) const {
    return static_cast<unsigned>(__builtin_ctzll(reachedFrom(start, tokens)));
}

void RoomBound::buildTable() {
    const std::uint64_t rows = std::uint64_t{1} << tokenCells;
    cost.assign(rows * nodeCount, Unreached);
    std::vector<std::uint64_t> now, next;
    // The goal: the room's homes filled, the pusher anywhere.
    const std::uint64_t allNodes =
        nodeCount == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << nodeCount) - 1;
    std::uint64_t left = allNodes & ~homeMask;
    while (left != 0) {
        const unsigned v = static_cast<unsigned>(__builtin_ctzll(left));
        const unsigned region = regionOf(v, homeMask);
        left &= ~(std::uint64_t{1} << v);
        std::uint8_t& entry = cost[homeMask * nodeCount + region];
        if (entry == Unreached) {
            entry = 0;
            now.push_back(homeMask * nodeCount + region);
        }
    }
    unsigned level = 0;
    while (!now.empty()) {
        const std::uint8_t stored =
            static_cast<std::uint8_t>(std::min<unsigned>(level + 1, CostCap));
        for (const std::uint64_t index : now) {
            const std::uint64_t tokens = index / nodeCount;
            const unsigned region = static_cast<unsigned>(index % nodeCount);
            // The pusher's part of the floor.
            std::uint64_t at = reachedFrom(region, tokens);
            while (at != 0) {
                const unsigned v = static_cast<unsigned>(__builtin_ctzll(at));
                at &= at - 1;
                for (const Pull& pull : pullsAt[v]) {
                    std::uint64_t before = tokens;
                    if (pull.from != NoBit) {
                        if (!(tokens >> pull.from & 1))
                            continue;
                        before &= ~(std::uint64_t{1} << pull.from);
                    }
                    if (pull.into != NoBit)
                        before |= std::uint64_t{1} << pull.into;
                    if (pull.behind < tokenCells && (before >> pull.behind & 1))
                        continue;
                    const std::uint64_t target = before * nodeCount + regionOf(pull.behind, before);
                    if (cost[target] != Unreached)
                        continue;
                    cost[target] = stored;
                    next.push_back(target);
                }
            }
        }
        now.swap(next);
        next.clear();
        ++level;
    }
    if (plantedRoomFault == RoomFault::OneTooHigh)
        for (std::uint8_t& entry : cost)
            if (entry != 0 && entry < CostCap)
                ++entry;
    if (plantedRoomFault == RoomFault::LastPushUnreachable)
        std::replace(cost.begin(), cost.end(), std::uint8_t{1}, Unreached);
}

RoomBound::~RoomBound() = default;

std::uint64_t RoomBound::tableBytes() const {
    return cost.size() + (maze ? maze->tableBytes() : 0);
}

void RoomBound::buildMaze(std::uint64_t pairByteLimit) {
    std::vector<std::uint8_t> door(open.size(), 0);
    for (Cell c : doors)
        door[c] = 1;
    maze = std::make_unique<MazePairs>(open, dead, inRoom, door, offset, pairByteLimit);
}

namespace {

/// Tokens outside the room beyond which the bound counts singles only: the pairs of more would
/// cost the search too much at every node.
constexpr unsigned MaxPairedTokens = 24;

} // namespace

std::uint32_t RoomBound::boundAt(const Position& p) const {
    if (cost.empty())
        return 0;
    std::uint64_t tokens = 0;
    unsigned inside = 0, outside = 0, counted = 0;
    std::array<std::uint32_t, 256> distances;
    std::array<Cell, 256> countedCell;
    std::array<std::uint32_t, 256> countedSingle;
    const unsigned pusher = p.pusherCell;
    for (unsigned t = 0; t < ntokens; ++t) {
        const unsigned c = p.tokens[t].cell;
        if (inRoom[c]) {
            const int bit = bitOfCell[c];
            if (bit < 0)
                return 0; // a token on a dead cell: the table knows nothing of it
            tokens |= std::uint64_t{1} << bit;
            ++inside;
        } else if (maze->counted(c)) {
            const std::uint32_t d = maze->single(c, pusher);
            countedCell[counted] = static_cast<Cell>(c);
            countedSingle[counted++] = d;
            distances[outside++] = d;
        } else {
            // On a door, none yet; on a dead cell never.
            distances[outside++] = dead[c] ? Unreachable : 0;
        }
    }
    const std::uint8_t entry =
        cost[tokens * nodeCount +
             regionOf(static_cast<unsigned>(nodeOfCell[p.pusherCell]), tokens)];
    if (entry == Unreached)
        return Unreachable;
    const unsigned needed = homesInRoom > inside ? homesInRoom - inside : 0;
    if (needed > outside)
        return Unreachable;
    if (needed < outside)
        std::nth_element(distances.begin(), distances.begin() + needed,
                         distances.begin() + outside);
    std::uint32_t sum = entry;
    for (unsigned i = 0; i < needed; ++i) {
        if (distances[i] >= Unreachable)
            return Unreachable;
        sum += distances[i];
    }
    if (needed < outside || !maze->hasPairs() || counted < 2 || counted > MaxPairedTokens)
        return sum;
    // Every token outside comes in: pairs whose entry beats their singles add the difference,
    // taken greedily, largest first, over disjoint pairs.
    std::array<std::uint32_t, MaxPairedTokens*(MaxPairedTokens - 1) / 2> gains;
    unsigned ngains = 0;
    for (unsigned i = 0; i < counted; ++i)
        for (unsigned j = i + 1; j < counted; ++j) {
            const std::uint32_t both = maze->pair(countedCell[i], countedCell[j], pusher);
            if (both >= Unreachable)
                return Unreachable;
            const std::uint32_t apart = countedSingle[i] + countedSingle[j];
            if (both > apart) // a capped entry may fall below its singles
                gains[ngains++] = (both - apart) << 16 | i << 8 | j;
        }
    std::sort(gains.begin(), gains.begin() + ngains, std::greater<>());
    std::uint32_t used = 0;
    for (unsigned k = 0; k < ngains; ++k) {
        const unsigned i = gains[k] >> 8 & 0xFF, j = gains[k] & 0xFF;
        if ((used >> i & 1) || (used >> j & 1))
            continue;
        used |= 1u << i | 1u << j;
        sum += gains[k] >> 16;
    }
    return sum;
}

void enableRoomBound(Position& root) {
    SearchContext& x = *root.context;
    // The table takes at most an eighth of the memory, as the group bound's does.
    auto bound = std::make_shared<RoomBound>(root, x.memoryBudget / 8);
    if (!bound->found())
        return;
    x.stateCapacity = capacityAfterTables(x.stateCapacity, bound->tableBytes(), x.perStateSize());
    bound->rootValue = bound->boundAt(root);
    x.roomBound = std::move(bound);
}

} // namespace kravix
