#include "tables/corral.h"

#include "tables/position.h"
#include "tables/search_context.h"

#include <algorithm>

namespace kravix {

CorralFault plantedCorralFault = CorralFault::None;

CorralAnalysis::CorralAnalysis(const SearchContext& x)
    : x(x), seen(x.ncells, 0), areaOf(x.ncells, 0), member(x.ncells, 0), areaCells(x.ncells, 0),
      areaStart(x.ncells + 1, 0), areaFirst(x.ncells, 0), areaMark(x.ncells, 0), order(x.ncells, 0),
      corralAreas(x.ncells, 0), corralTokens(x.ntokens, 0), bestTokens(x.ntokens, 0) {}

std::uint32_t CorralAnalysis::nextStamp() {
    return ++stamp;
}

bool CorralAnalysis::isFree(const Position& p, unsigned cell) const {
    return (p.cells[cell].flags & (CellFloor | CellToken)) == CellFloor;
}

void CorralAnalysis::flood(const Position& p, unsigned start) {
    const unsigned a = areaCount++;
    unsigned end = areaStart[a];
    seen[start] = areaStamp;
    areaOf[start] = a;
    areaCells[end++] = static_cast<Cell>(start);
    Cell first = static_cast<Cell>(start);
    // The list of the area's cells is its own queue.
    for (unsigned i = areaStart[a]; i < end; ++i) {
        const unsigned c = areaCells[i];
        for (int d = 0; d < 4; ++d) {
            const unsigned n = c + x.directionOffset[d];
            if (seen[n] != areaStamp && isFree(p, n)) {
                seen[n] = areaStamp;
                areaOf[n] = a;
                areaCells[end++] = static_cast<Cell>(n);
                first = std::min(first, static_cast<Cell>(n));
            }
        }
    }
    areaFirst[a] = first;
    areaStart[a + 1] = end;
}

void CorralAnalysis::findAreas(const Position& p) {
    // One position takes a stamp for its areas, one per corral and one for the choice. Before
    // the stamps could run out and an old one come back, the marks start afresh.
    if (stamp > UINT32_MAX - 2 * x.ncells - 4) {
        std::fill(seen.begin(), seen.end(), 0);
        std::fill(member.begin(), member.end(), 0);
        std::fill(areaMark.begin(), areaMark.end(), 0);
        stamp = 0;
    }
    areaStamp = nextStamp();
    areaCount = 0;
    areaStart[0] = 0;
    pusherReach = p.cells[p.pusherCell].reach;
    // Only areas next to a token can hold a corral; the flood starts from their cells.
    for (unsigned t = 0; t < x.ntokens; ++t) {
        const unsigned c = p.tokens[t].cell;
        for (int d = 0; d < 4; ++d) {
            const unsigned n = c + x.directionOffset[d];
            if (seen[n] != areaStamp && isFree(p, n) && p.cells[n].reach != pusherReach)
                flood(p, n);
        }
    }
    // The areas by their first cells: which corral is chosen must not hang on token numbers.
    for (unsigned i = 0; i < areaCount; ++i)
        order[i] = i;
    std::sort(order.begin(), order.begin() + areaCount,
              [this](std::uint32_t a, std::uint32_t b) { return areaFirst[a] < areaFirst[b]; });
}

void CorralAnalysis::addTokensOf(const Position& p, unsigned area) {
    areaMark[area] = corralStamp;
    corralAreas[corralAreaCount++] = area;
    for (unsigned i = areaStart[area]; i < areaStart[area + 1]; ++i) {
        const unsigned c = areaCells[i];
        for (int d = 0; d < 4; ++d) {
            const unsigned n = c + x.directionOffset[d];
            if ((p.cells[n].flags & CellToken) && member[n] != corralStamp) {
                member[n] = corralStamp;
                corralTokens[corralTokenCount++] = static_cast<Cell>(n);
            }
        }
    }
}

CorralAnalysis::Tests CorralAnalysis::evaluate(const Position& p, unsigned area, bool full) {
    corralStamp = nextStamp();
    corralAreaCount = 0;
    corralTokenCount = 0;
    addTokensOf(p, area);
    const int* const offset = x.directionOffset;
    const CellEntry* const c = p.cells;
    // A push that the corral's tokens leave free and that goes into another unreachable area
    // takes that area in, with its tokens. Taken in one at a time, the smallest push (cell,
    // then direction) first, so that the corral is the same whatever the token numbers.
    for (;;) {
        unsigned next = UINT32_MAX;
        for (unsigned i = 0; i < corralTokenCount; ++i) {
            const unsigned b = corralTokens[i];
            for (int d = 0; d < 4; ++d) {
                const unsigned f = b + offset[d];
                const unsigned r = b - offset[d];
                if (seen[f] == areaStamp && areaMark[areaOf[f]] != corralStamp &&
                    (c[r].flags & CellFloor) && member[r] != corralStamp && !inCorral(r))
                    next = std::min(next, 4 * b + static_cast<unsigned>(d));
            }
        }
        if (next == UINT32_MAX)
            break;
        addTokensOf(p, areaOf[next / 4 + offset[next % 4]]);
    }
    if (plantedCorralFault == CorralFault::DropBorderToken) {
        unsigned dropped = corralTokenCount;
        for (unsigned i = 0; i < corralTokenCount; ++i) {
            const unsigned b = corralTokens[i];
            for (int d = 0; d < 4; ++d) {
                const unsigned n = b + offset[d];
                if (isFree(p, n) && !inCorral(n) &&
                    (dropped == corralTokenCount || b > corralTokens[dropped]))
                    dropped = i;
            }
        }
        if (dropped != corralTokenCount) {
            member[corralTokens[dropped]] = 0;
            corralTokens[dropped] = corralTokens[--corralTokenCount];
        }
    }

    Tests t;
    for (unsigned i = 0; i < corralTokenCount; ++i) {
        const unsigned b = corralTokens[i];
        if (!(c[b].flags & CellHome))
            t.needsWork = true;
        for (int d = 0; d < 4; ++d) {
            const unsigned f = b + offset[d];
            const unsigned r = b - offset[d];
            // Blocked by a wall or by a token of the corral, or made from inside: the push
            // needs another of its tokens to move first.
            if (!(c[f].flags & CellFloor) || !(c[r].flags & CellFloor))
                continue;
            if (member[f] == corralStamp || member[r] == corralStamp || inCorral(r))
                continue;
            ++t.candidates;
            // A token outside on either cell may go away and let the push out, or keep the
            // pusher from it.
            if (!inCorral(f))
                t.inward = false;
            if (c[r].reach != pusherReach && plantedCorralFault != CorralFault::SkipRearTest)
                t.pushable = false;
            if (!full && !(t.inward && t.pushable)) {
                t.pushable = false;
                return t;
            }
        }
    }
    t.pushable = t.pushable && t.inward;
    // With more homes than tokens an empty home need not be filled.
    if (!t.needsWork && x.nhomes <= x.ntokens) {
        for (unsigned k = 0; k < corralAreaCount && !t.needsWork; ++k) {
            const unsigned a = corralAreas[k];
            for (unsigned i = areaStart[a]; i < areaStart[a + 1]; ++i) {
                if (c[areaCells[i]].flags & CellHome) {
                    t.needsWork = true;
                    break;
                }
            }
        }
    }
    return t;
}

CorralVerdict CorralAnalysis::decide(const Position& p, std::uint64_t (&keep)[CorralKeepWords]) {
    ++counts.positions;
    findAreas(p);
    unsigned best = UINT32_MAX;
    unsigned bestCount = 0;
    for (unsigned k = 0; k < areaCount && best != 0; ++k) {
        const Tests t = evaluate(p, order[k], false);
        if (!t.pushable || !t.needsWork || t.candidates >= best)
            continue;
        best = t.candidates;
        bestCount = corralTokenCount;
        std::copy_n(corralTokens.begin(), bestCount, bestTokens.begin());
    }
    if (best == UINT32_MAX)
        return CorralVerdict::None;
    ++counts.restricted;
    if (best == 0) {
        ++counts.deadEnds;
        return CorralVerdict::DeadEnd;
    }
    const std::uint32_t chosen = nextStamp();
    for (unsigned i = 0; i < bestCount; ++i)
        member[bestTokens[i]] = chosen;
    for (unsigned w = 0; w < CorralKeepWords; ++w)
        keep[w] = 0;
    for (unsigned t = 0; t < x.ntokens; ++t)
        if (member[p.tokens[t].cell] == chosen)
            keep[t / 64] |= std::uint64_t{1} << (t % 64);
    return CorralVerdict::Restrict;
}

std::vector<CorralReport> CorralAnalysis::corralsOf(const Position& p) {
    findAreas(p);
    std::vector<CorralReport> reports;
    for (unsigned k = 0; k < areaCount; ++k) {
        const Tests t = evaluate(p, order[k], true);
        CorralReport r;
        r.candidates = t.candidates;
        r.inward = t.inward;
        r.pushable = t.pushable;
        r.needsWork = t.needsWork;
        for (unsigned i = 0; i < corralAreaCount; ++i) {
            const unsigned a = corralAreas[i];
            r.cells.insert(r.cells.end(), areaCells.begin() + areaStart[a],
                           areaCells.begin() + areaStart[a + 1]);
        }
        r.tokens.assign(corralTokens.begin(), corralTokens.begin() + corralTokenCount);
        std::sort(r.cells.begin(), r.cells.end());
        std::sort(r.tokens.begin(), r.tokens.end());
        reports.push_back(std::move(r));
    }
    return reports;
}

} // namespace kravix
