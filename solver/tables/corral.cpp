#include "tables/corral.h"

#include "tables/position.h"
#include "tables/search_context.h"

#include <algorithm>
#include <memory>

namespace kravix {

CorralFault plantedCorralFault = CorralFault::None;

void enableCorralPruning(Position& root) {
    SearchContext& x = *root.context;
    // The verdicts of the corrals' tokens alone take a thirty-second of the memory, beside the
    // stored states.
    const std::size_t reserve = x.memoryBudget / 32;
    x.stateCapacity = capacityAfterTables(x.stateCapacity, reserve, x.perStateSize());
    x.corrals = std::make_unique<CorralAnalysis>(x, reserve);
}

CorralAnalysis::CorralAnalysis(const SearchContext& x, std::size_t cacheBytes)
    : x(x), seen(x.ncells, 0), areaOf(x.ncells, 0), member(x.ncells, 0), areaCells(x.ncells, 0),
      areaStart(x.ncells + 1, 0), areaFirst(x.ncells, 0), areaMark(x.ncells, 0), order(x.ncells, 0),
      areaTokens(4 * x.ncells, 0), areaTokenStart(x.ncells + 1, 0), corralAreas(x.ncells, 0),
      corralTokens(x.ntokens, 0), bestTokens(x.ntokens, 0), merges(4 * x.ntokens, 0),
      tokenMark(x.ncells, 0), regionMark(x.ncells, 0), parentMark(x.ncells, 0),
      closedMark(x.ncells, 0), floodCells(x.ncells, 0), cacheLimit(cacheBytes) {}

std::uint32_t CorralAnalysis::nextStamp() {
    return ++stamp;
}

bool CorralAnalysis::isFree(const Position& p, unsigned cell) const {
    return (p.cells[cell].flags & (CellFloor | CellToken)) == CellFloor;
}

void CorralAnalysis::flood(const Position& p, unsigned start) {
    const unsigned a = areaCount++;
    unsigned end = areaStart[a];
    unsigned tokenEnd = areaTokenStart[a];
    seen[start] = areaStamp;
    areaOf[start] = a;
    areaCells[end++] = static_cast<Cell>(start);
    Cell first = static_cast<Cell>(start);
    // The list of the area's cells is its own queue. The tokens beside it are noted on the
    // way, once per cell they touch: the corral's fence without a second pass.
    for (unsigned i = areaStart[a]; i < end; ++i) {
        const unsigned c = areaCells[i];
        for (int d = 0; d < 4; ++d) {
            const unsigned n = c + x.directionOffset[d];
            const std::uint8_t flags = p.cells[n].flags;
            if (flags & CellToken) {
                areaTokens[tokenEnd++] = static_cast<Cell>(n);
            } else if (seen[n] != areaStamp && (flags & CellFloor)) {
                seen[n] = areaStamp;
                areaOf[n] = a;
                areaCells[end++] = static_cast<Cell>(n);
                first = std::min(first, static_cast<Cell>(n));
            }
        }
    }
    areaFirst[a] = first;
    areaStart[a + 1] = end;
    areaTokenStart[a + 1] = tokenEnd;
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
    areaTokenStart[0] = 0;
    pusherFirst = UINT32_MAX;
    pusherReach = p.cells[p.pusherCell].reach;
    // Only areas next to a token can hold a corral; the flood starts from their cells.
    for (unsigned t = 0; t < x.ntokens; ++t) {
        const unsigned c = p.tokens[t].cell;
        for (int d = 0; d < 4; ++d) {
            const unsigned n = c + x.directionOffset[d];
            // Most of a token's neighbours are the pusher's: that test goes first.
            if (p.cells[n].reach != pusherReach && isFree(p, n) && seen[n] != areaStamp)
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
    const int* const offset = x.directionOffset;
    for (unsigned i = areaTokenStart[area]; i < areaTokenStart[area + 1]; ++i) {
        const unsigned b = areaTokens[i];
        if (member[b] == corralStamp)
            continue;
        member[b] = corralStamp;
        corralTokens[corralTokenCount++] = static_cast<Cell>(b);
        // Its pushes into other unreachable areas, which may take them in; whether they still
        // do is asked when the next one is chosen, as the corral only grows.
        for (int d = 0; d < 4; ++d) {
            const unsigned f = b + offset[d];
            if (seen[f] == areaStamp && (p.cells[b - offset[d]].flags & CellFloor))
                merges[mergeCount++] = 4 * b + static_cast<unsigned>(d);
        }
    }
}

void CorralAnalysis::growFront(const Position& p) {
    const int* const offset = x.directionOffset;
    // A push that the corral's tokens leave free and that goes into another unreachable area
    // takes that area in, with its tokens. Taken in one at a time, the smallest push (cell,
    // then direction) first, so that the corral is the same whatever the token numbers. A
    // push that no longer qualifies never does again, and leaves the list.
    for (;;) {
        unsigned next = UINT32_MAX;
        for (unsigned i = 0; i < mergeCount;) {
            const unsigned m = merges[i];
            const unsigned b = m / 4;
            const unsigned r = b - offset[m % 4];
            if (areaMark[areaOf[b + offset[m % 4]]] == corralStamp || member[r] == corralStamp ||
                inCorral(r)) {
                merges[i] = merges[--mergeCount];
                continue;
            }
            next = std::min(next, m);
            ++i;
        }
        if (next == UINT32_MAX)
            return;
        addTokensOf(p, areaOf[next / 4 + offset[next % 4]]);
    }
}

void CorralAnalysis::dropBorderToken(const Position& p) {
    const int* const offset = x.directionOffset;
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

CorralAnalysis::Tests CorralAnalysis::evaluate(const Position& p, unsigned area, bool full) {
    corralStamp = nextStamp();
    corralAreaCount = 0;
    corralTokenCount = 0;
    mergeCount = 0;
    addTokensOf(p, area);
    const int* const offset = x.directionOffset;
    const CellEntry* const c = p.cells;
    for (bool first = true;; first = false) {
        growFront(p);
        if (first && plantedCorralFault == CorralFault::DropBorderToken)
            dropBorderToken(p);
        Tests t;
        // A push made from another unreachable area is no candidate once that area is taken
        // in: the smallest such push, when nothing else fails, names the next area to take.
        unsigned rear = UINT32_MAX;
        bool mendable = true;
        for (unsigned i = 0; i < corralTokenCount; ++i) {
            const unsigned b = corralTokens[i];
            if (!(c[b].flags & CellHome))
                t.needsWork = true;
            for (int d = 0; d < 4; ++d) {
                const unsigned f = b + offset[d];
                const unsigned r = b - offset[d];
                // Blocked by a wall or by a token of the corral, or made from inside: the
                // push needs another of its tokens to move first.
                if (!(c[f].flags & CellFloor) || !(c[r].flags & CellFloor))
                    continue;
                if (member[f] == corralStamp || member[r] == corralStamp || inCorral(r))
                    continue;
                ++t.candidates;
                // A token outside on either cell may go away and let the push out, or keep
                // the pusher from it.
                if (!inCorral(f)) {
                    t.inward = false;
                    mendable = false;
                }
                if (c[r].reach != pusherReach && plantedCorralFault != CorralFault::SkipRearTest) {
                    t.pushable = false;
                    if (seen[r] == areaStamp)
                        rear = std::min(rear, 4 * b + static_cast<unsigned>(d));
                    else
                        mendable = false;
                }
                if (!full && !mendable) {
                    t.pushable = false;
                    return t;
                }
            }
        }
        t.pushable = t.pushable && t.inward;
        if (!t.pushable && mendable && rear != UINT32_MAX) {
            const unsigned behind = areaOf[rear / 4 - offset[rear % 4]];
            if (plantedCorralFault == CorralFault::RearAreaWithoutTokens) {
                areaMark[behind] = corralStamp;
                corralAreas[corralAreaCount++] = behind;
            } else {
                addTokensOf(p, behind);
            }
            continue;
        }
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
}

CorralVerdict CorralAnalysis::decide(const Position& p, std::uint64_t (&keep)[CorralKeepWords]) {
    ++counts.positions;
    findAreas(p);
    unsigned best = UINT32_MAX;
    unsigned bestCount = 0;
    bool dead = false;
    for (unsigned k = 0; k < areaCount && best != 0 && !dead; ++k) {
        const Tests t = evaluate(p, order[k], false);
        if (t.pushable && t.needsWork) {
            if (t.candidates < best) {
                best = t.candidates;
                bestCount = corralTokenCount;
                std::copy_n(corralTokens.begin(), bestCount, bestTokens.begin());
            }
        } else if (corralAloneIsDead(p)) {
            dead = true;
        }
    }
    if (dead || best == 0) {
        ++counts.restricted;
        ++counts.deadEnds;
        counts.isolatedDeadEnds += dead ? 1 : 0;
        return CorralVerdict::DeadEnd;
    }
    if (best == UINT32_MAX)
        return CorralVerdict::None;
    ++counts.restricted;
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

bool CorralAnalysis::corralAloneIsDead(const Position& p) {
    if (cacheLimit == 0)
        return false;
    // Tokens that are all home need no search.
    bool home = true;
    for (unsigned i = 0; i < corralTokenCount && home; ++i)
        home = (p.cells[corralTokens[i]].flags & CellHome) != 0;
    if (home)
        return false;
    aloneTokens.assign(corralTokens.begin(), corralTokens.begin() + corralTokenCount);
    std::sort(aloneTokens.begin(), aloneTokens.end());
    // The verdict is first looked up by the pusher's region on the full board, which is found
    // without a flood: it lies inside one region of the emptier board, whose verdict it shares.
    // Its key starts with cell 0, which holds no token: never a key of the emptier board's.
    if (pusherFirst == UINT32_MAX) {
        const Cell* c = x.floorCells->data();
        while (*c != p.pusherCell && p.cells[*c].reach != pusherReach)
            ++c;
        pusherFirst = *c;
    }
    const Cell first = static_cast<Cell>(pusherFirst);
    quickKey.assign(sizeof(Cell), '\0');
    quickKey.append(reinterpret_cast<const char*>(aloneTokens.data()),
                    aloneTokens.size() * sizeof(Cell));
    quickKey.append(reinterpret_cast<const char*>(&first), sizeof(Cell));
    if (const auto known = verdicts.find(quickKey); known != verdicts.end())
        return known->second;
    const bool dead = searchAlone(p, aloneTokens, p.pusherCell);
    remember(quickKey, dead);
    return dead;
}

void CorralAnalysis::remember(const std::string& key, bool dead) {
    // Each verdict is charged its key and the map's node; when they fill their share, the
    // oldest go with the rest: a verdict found again is the same.
    const std::size_t charge = key.size() + 64;
    if (verdictBytes + charge > cacheLimit) {
        verdicts.clear();
        verdictBytes = 0;
    }
    if (charge <= cacheLimit) {
        verdicts.emplace(key, dead);
        verdictBytes += charge;
    }
}

std::uint32_t CorralAnalysis::nextSearchStamp() {
    return ++searchStamp;
}

unsigned CorralAnalysis::floodAlone(const Position& p, unsigned start,
                                    std::vector<std::uint32_t>& marks, std::uint32_t region,
                                    bool closed) {
    unsigned end = 0;
    unsigned first = start;
    marks[start] = region;
    floodCells[end++] = static_cast<Cell>(start);
    for (unsigned i = 0; i < end; ++i) {
        const unsigned c = floodCells[i];
        if (closed && closedMark[c] == closedStamp)
            return UINT32_MAX;
        for (int d = 0; d < 4; ++d) {
            const unsigned n = c + x.directionOffset[d];
            if (marks[n] != region && (p.cells[n].flags & CellFloor) &&
                tokenMark[n] != tokenStamp) {
                marks[n] = region;
                floodCells[end++] = static_cast<Cell>(n);
                first = std::min(first, n);
            }
        }
    }
    return first;
}

bool CorralAnalysis::aloneIsDead(const Position& p, std::vector<Cell> tokens, unsigned pusher) {
    return searchAlone(p, tokens, pusher);
}

bool CorralAnalysis::searchAlone(const Position& p, std::vector<Cell>& tokens, unsigned pusher) {
    const unsigned k = static_cast<unsigned>(tokens.size());
    if (k == 0)
        return false;
    // A search takes a stamp for its tokens, its first region and each position's regions.
    if (searchStamp > UINT32_MAX - 8 * (CorralSearchStates + 4) * (k + 1)) {
        std::fill(tokenMark.begin(), tokenMark.end(), 0);
        std::fill(regionMark.begin(), regionMark.end(), 0);
        std::fill(parentMark.begin(), parentMark.end(), 0);
        std::fill(closedMark.begin(), closedMark.end(), 0);
        searchStamp = 0;
    }
    std::sort(tokens.begin(), tokens.end());
    tokenStamp = nextSearchStamp();
    for (const Cell c : tokens)
        tokenMark[c] = tokenStamp;
    const std::uint32_t startRegion = nextSearchStamp();
    const unsigned first = floodAlone(p, pusher, regionMark, startRegion, false);
    std::string& key = searchKey;
    key.assign(reinterpret_cast<const char*>(tokens.data()), k * sizeof(Cell));
    const Cell firstCell = static_cast<Cell>(first);
    key.append(reinterpret_cast<const char*>(&firstCell), sizeof(Cell));
    if (const auto known = verdicts.find(key); known != verdicts.end())
        return known->second;

    // The free cells the pusher cannot reach at first: once it gets onto one, the tokens no
    // longer close anything off, and the search stops undecided.
    closedStamp = nextSearchStamp();
    for (const Cell* c = x.floorCells->data(); *c != 0; ++c)
        if (regionMark[*c] != startRegion && tokenMark[*c] != tokenStamp)
            closedMark[*c] = closedStamp;

    const unsigned width = k + 1;
    searchStates.assign(key.size() / sizeof(Cell), 0);
    std::copy_n(tokens.begin(), k, searchStates.begin());
    searchStates[k] = firstCell;
    searchSeen.clear();
    searchSeen.insert(key);
    const int* const offset = x.directionOffset;
    const CellEntry* const c = p.cells;
    bool dead = true;
    std::vector<Cell>& child = childCells;
    child.resize(width);
    for (std::size_t at = 0; at < searchStates.size() && dead; at += width) {
        if (searchSeen.size() > CorralSearchStates) {
            dead = false;
            break;
        }
        tokenStamp = nextSearchStamp();
        for (unsigned i = 0; i < k; ++i)
            tokenMark[searchStates[at + i]] = tokenStamp;
        // The region the pushes are made from, apart from the children's regions.
        const std::uint32_t region = nextSearchStamp();
        floodAlone(p, searchStates[at + k], parentMark, region, false);
        for (unsigned i = 0; i < k && dead; ++i) {
            const unsigned t = searchStates[at + i];
            for (int d = 0; d < 4 && dead; ++d) {
                const unsigned f = t + offset[d];
                const unsigned r = t - offset[d];
                if (parentMark[r] != region || !(c[f].flags & CellFloor) ||
                    tokenMark[f] == tokenStamp || (c[f].flags & CellDead))
                    continue;
                tokenMark[t] = 0;
                tokenMark[f] = tokenStamp;
                // A square of walls and tokens that holds a token off a home never moves again.
                bool frozen = false;
                for (int a = 0; a < 4 && !frozen; a += 2) {
                    for (int b = 1; b < 4 && !frozen; b += 2) {
                        const unsigned square[4] = {f, f + offset[a], f + offset[b],
                                                    f + offset[a] + offset[b]};
                        bool blocked = true, offHome = false;
                        for (const unsigned q : square) {
                            const bool token = tokenMark[q] == tokenStamp;
                            blocked = blocked && (token || !(c[q].flags & CellFloor));
                            offHome = offHome || (token && !(c[q].flags & CellHome));
                        }
                        frozen = blocked && offHome;
                    }
                }
                if (!frozen) {
                    bool allHome = true;
                    for (unsigned j = 0; j < k && allHome; ++j) {
                        const unsigned cell = j == i ? f : searchStates[at + j];
                        allHome = (c[cell].flags & CellHome) != 0;
                    }
                    const unsigned childFirst =
                        allHome ? UINT32_MAX
                                : floodAlone(p, t, regionMark, nextSearchStamp(), true);
                    if (childFirst == UINT32_MAX) {
                        dead = false;
                    } else {
                        for (unsigned j = 0; j < k; ++j)
                            child[j] = j == i ? static_cast<Cell>(f) : searchStates[at + j];
                        std::sort(child.begin(), child.begin() + k);
                        child[k] = static_cast<Cell>(childFirst);
                        std::string childKey(reinterpret_cast<const char*>(child.data()),
                                             width * sizeof(Cell));
                        if (searchSeen.insert(std::move(childKey)).second)
                            searchStates.insert(searchStates.end(), child.begin(), child.end());
                    }
                }
                tokenMark[f] = 0;
                tokenMark[t] = tokenStamp;
            }
        }
    }
    remember(key, dead);
    return dead;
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
