#include "tables/maze_pairs.h"

#include <algorithm>
#include <utility>

// Why the entries are lower bounds. Take a solution from a position, and a token a on a counted
// cell. Until a first stands on a door, every push of it goes from a cell outside the room to
// another: a token enters the room over a door only. Keep, of the solution, a alone, and stop
// following it once it stands on a door: the pusher walks over fewer tokens than in the
// solution, so every push it made there it can make here, and these pushes take a lone token
// to a door; so a's pushes until then are at least single(a). For two tokens a and b, keep
// both, and take each off the board once it stands on a door: what is left of the solution
// takes the pair from where it is to where both are gone, so their pushes until then are at
// least pair(a, b). The table's breadth-first search runs backwards, by pulls, from the board
// with no token left, over the pusher's cells; a token on a door only ever leaves it forwards.
//
// Different tokens' pushes are different pushes, and a push before a token's first door is an
// outside push, never one the room's table counts. So for disjoint pairs, and lone tokens
// beside them, the sum of their entries is at most the outside pushes of the solution: any
// set of disjoint pairs will do, however it is chosen, since each entry bounds pushes of its
// own tokens only. Projecting a pair's solution on one of its tokens gives one of that token
// alone, so a pair's entry is never below the sum of its tokens' singles.

namespace kravix {

MazeFault plantedMazeFault = MazeFault::None;

namespace {

constexpr std::uint8_t Unreached = 255;
/// The largest cost an entry holds; a larger one is stored as this, still a lower bound.
constexpr std::uint8_t CostCap = 254;

} // namespace

MazePairs::MazePairs(const std::vector<std::uint8_t>& open, const std::vector<std::uint8_t>& dead,
                     const std::vector<std::uint8_t>& inRoom, const std::vector<std::uint8_t>& door,
                     const int (&offset)[4], std::uint64_t pairByteLimit) {
    const std::size_t ncells = open.size();
    slotOfCell.assign(ncells, -1);
    standOfCell.assign(ncells, -1);
    for (std::size_t c = 0; c < ncells; ++c) {
        if (!open[c])
            continue;
        standOfCell[c] = static_cast<std::int32_t>(standCount++);
        cellOfStand.push_back(static_cast<Cell>(c));
        if (!dead[c] && !inRoom[c] && !door[c]) {
            slotOfCell[c] = static_cast<std::int32_t>(slotCount++);
            cellOfSlot.push_back(static_cast<Cell>(c));
        }
    }
    singles.assign(static_cast<std::size_t>(slotCount) * standCount, Unreached);
    const std::uint64_t pairCount = std::uint64_t{slotCount} * (slotCount - (slotCount > 0)) / 2;
    if (pairCount > 0 && pairCount * standCount <= pairByteLimit)
        pairs.assign(pairCount * standCount, Unreached);
    build(open, door, offset);
}

void MazePairs::build(const std::vector<std::uint8_t>& open, const std::vector<std::uint8_t>& door,
                      const int (&offset)[4]) {
    // A state is a token slot (or a pair index) times standCount plus the pusher's stand.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> pairOf;
    if (!pairs.empty()) {
        pairOf.reserve(pairs.size() / standCount);
        for (unsigned i = 0; i < slotCount; ++i)
            for (unsigned j = i + 1; j < slotCount; ++j)
                pairOf.push_back({static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(j)});
    }
    std::vector<std::uint64_t> now1, next1, now2, next2;
    auto reach1 = [&](unsigned slot, unsigned stand, std::uint8_t cost,
                      std::vector<std::uint64_t>& into) {
        const std::uint64_t s = std::uint64_t{slot} * standCount + stand;
        if (singles[s] != Unreached)
            return;
        singles[s] = cost;
        into.push_back(s);
    };
    auto reach2 = [&](unsigned i, unsigned j, unsigned stand, std::uint8_t cost,
                      std::vector<std::uint64_t>& into) {
        if (pairs.empty())
            return;
        const std::uint64_t s = pairIndex(std::min(i, j), std::max(i, j)) * standCount + stand;
        if (pairs[s] != Unreached)
            return;
        pairs[s] = cost;
        into.push_back(s);
    };
    // From the board with no token: the pusher on q pushed a token from q onto a door.
    for (unsigned q = 0; q < standCount; ++q) {
        const unsigned qc = cellOfStand[q];
        if (slotOfCell[qc] < 0)
            continue;
        for (int d = 0; d < 4; ++d) {
            const unsigned back = qc - offset[d];
            if (door[qc + offset[d]] && open[back])
                reach1(static_cast<unsigned>(slotOfCell[qc]),
                       static_cast<unsigned>(standOfCell[back]), 1, next1);
        }
    }
    for (unsigned level = 1; !next1.empty() || !next2.empty(); ++level) {
        now1.swap(next1);
        now2.swap(next2);
        next1.clear();
        next2.clear();
        const std::uint8_t cost = static_cast<std::uint8_t>(std::min<unsigned>(level, CostCap));
        const std::uint8_t after =
            static_cast<std::uint8_t>(std::min<unsigned>(level + 1, CostCap));
        // The pusher walks at no cost: the states of this level grow by its steps first.
        for (std::size_t k = 0; k < now1.size(); ++k) {
            const unsigned slot = static_cast<unsigned>(now1[k] / standCount);
            const unsigned qc = cellOfStand[now1[k] % standCount];
            for (int d = 0; d < 4; ++d) {
                const unsigned nb = qc + offset[d];
                if (open[nb] && nb != cellOfSlot[slot])
                    reach1(slot, static_cast<unsigned>(standOfCell[nb]), cost, now1);
            }
        }
        for (std::size_t k = 0; k < now2.size(); ++k) {
            const auto [i, j] = pairOf[now2[k] / standCount];
            const unsigned qc = cellOfStand[now2[k] % standCount];
            for (int d = 0; d < 4; ++d) {
                const unsigned nb = qc + offset[d];
                if (open[nb] && nb != cellOfSlot[i] && nb != cellOfSlot[j])
                    reach2(i, j, static_cast<unsigned>(standOfCell[nb]), cost, now2);
            }
        }
        // Then every pull: the pusher on qc drew a token from qc + o onto qc and stepped back.
        for (const std::uint64_t s : now1) {
            const unsigned slot = static_cast<unsigned>(s / standCount);
            const unsigned qc = cellOfStand[s % standCount];
            const std::int32_t here = slotOfCell[qc];
            if (here < 0)
                continue;
            for (int d = 0; d < 4; ++d) {
                const unsigned ahead = qc + offset[d], back = qc - offset[d];
                if (!open[back] || back == cellOfSlot[slot])
                    continue;
                if (ahead == cellOfSlot[slot])
                    reach1(static_cast<unsigned>(here), static_cast<unsigned>(standOfCell[back]),
                           after, next1);
                else if (door[ahead])
                    // A second token, pushed from qc onto the door, was taken off.
                    reach2(slot, static_cast<unsigned>(here),
                           static_cast<unsigned>(standOfCell[back]), after, next2);
            }
        }
        for (const std::uint64_t s : now2) {
            const auto [i, j] = pairOf[s / standCount];
            const unsigned qc = cellOfStand[s % standCount];
            const std::int32_t here = slotOfCell[qc];
            if (here < 0)
                continue;
            for (int d = 0; d < 4; ++d) {
                const unsigned ahead = qc + offset[d], back = qc - offset[d];
                unsigned other;
                if (ahead == cellOfSlot[i])
                    other = j;
                else if (ahead == cellOfSlot[j])
                    other = i;
                else
                    continue;
                if (open[back] && back != cellOfSlot[other])
                    reach2(other, static_cast<unsigned>(here),
                           static_cast<unsigned>(standOfCell[back]), after, next2);
            }
        }
    }
    if (plantedMazeFault == MazeFault::PairOneTooHigh)
        for (std::uint8_t& entry : pairs)
            if (entry != 0 && entry < CostCap)
                ++entry;
    if (plantedMazeFault == MazeFault::NearPairUnreachable)
        for (std::uint8_t& entry : pairs)
            if (entry != 0 && entry <= 3)
                entry = Unreached;
}

} // namespace kravix
