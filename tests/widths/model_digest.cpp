// Prints, for a fixed set of puzzles of at most 255 cells, digests of everything the start
// position builder produces: cells, push masks, every distance lookup, the total distances,
// the root's bound and assignment, and a table set with one token frozen. Built once per
// width; the two outputs must be equal.
#include "board_helpers.h"
#include "puzzle_fixture.h"

#include <cstdint>
#include <iostream>
#include <random>
#include <string>
#include <vector>

using namespace kravix;
using namespace kravix::test;

namespace {

constexpr std::uint64_t NarrowInfinity = 255;

class Digest {
public:
    void add(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            hash ^= (v >> (8 * i)) & 0xFF;
            hash *= 0x100000001B3ull;
        }
    }
    /// A distance or a sum of them; from 255 on the narrow build saturates, so every such value
    /// counts as out of reach.
    void distance(std::uint64_t d) { add(d >= NarrowInfinity ? NarrowInfinity : d); }
    std::uint64_t value() const { return hash; }

private:
    std::uint64_t hash = 0xCBF29CE484222325ull;
};

std::vector<unsigned> floorOf(const SearchContext& ctx) {
    std::vector<unsigned> cells;
    for (const Cell* c = ctx.floorCells->data(); *c != 0; ++c)
        cells.push_back(*c);
    return cells;
}

std::uint64_t tablesDigest(const SearchContext& ctx, const TableList& tables) {
    Digest d;
    const auto floor = floorOf(ctx);
    for (const DistanceTable* t : tables)
        for (unsigned c = 0; c < ctx.ncells; ++c)
            for (unsigned p : floor)
                d.distance(t->lookup(c, p));
    return d.value();
}

/// An infinite distance counts 255 or 65535 in a bound, so bounds (and the assignments
/// behind them) can only agree while they stay below 255.
std::uint64_t boundDigest(const Position& p) {
    Digest d;
    d.distance(p.lowerBound);
    if (p.lowerBound >= NarrowInfinity)
        return d.value();
    d.add(p.settledPairs);
    for (unsigned i = 0; i < p.context->nhomes; ++i) {
        d.add(p.assignment[i].token);
        d.add(p.assignment[i].home);
    }
    return d.value();
}

void report(const std::string& name, const std::string& grid) {
    FixtureOptions options;
    options.maxPushes = 254; // the same bound in both widths
    PuzzleFixture f(grid, options);
    std::cout << name << " result=" << f.result;
    if (f.result != 0) {
        std::cout << '\n';
        return;
    }
    const SearchContext& ctx = f.context();
    const Position& root = f.root();
    Digest cells, masks, total;
    for (unsigned c = 0; c < ctx.ncells; ++c) {
        cells.add(root.cells[c].flags);
        cells.add(root.cells[c].reach);
        masks.add(ctx.pushMask[c]);
        masks.distance(ctx.minDistance(c));
    }
    if (ctx.totalDistance != nullptr)
        for (unsigned p : floorOf(ctx))
            for (unsigned c = 0; c < ctx.ncells; ++c)
                total.distance(ctx.totalDistance->at(p, c));
    std::cout << std::hex << " cells=" << cells.value() << " masks=" << masks.value()
              << " tables=" << tablesDigest(ctx, ctx.distanceTables) << " total=" << total.value()
              << " bound=" << boundDigest(root) << std::dec << " lb=";
    if (root.lowerBound < NarrowInfinity)
        std::cout << root.lowerBound;
    else
        std::cout << '-';

    // Freeze the first token that stands on a home and rebuild the tables around it.
    for (unsigned t = 0; t < ctx.ntokens; ++t) {
        const unsigned c = root.tokens[t].cell;
        if (!(root.cells[c].flags & CellHome))
            continue;
        Position child(root, Position::ChildOf{});
        child.cells[c].flags |= CellFrozen;
        const bool replaced = child.context->refreshTables(child);
        child.context->computeLowerBound(child);
        std::cout << std::hex << " frozen=" << replaced << ":"
                  << tablesDigest(ctx, child.context->distanceTables) << ":" << boundDigest(child)
                  << std::dec;
        break;
    }
    std::cout << '\n';
}

} // namespace

int main() {
    report("corridor", "#########\n#@$    .#\n#*      #\n#########\n");
    report("single", "#######\n#@ $  #\n###  .#\n#.    #\n#######\n");
    report("oversized", std::string(128, '#') + "\n#@$." + std::string(123, ' ') + "#\n" +
                            std::string(128, '#') + "\n");
    std::mt19937 rng(2024);
    std::uniform_int_distribution<unsigned> side(5, 17), walls(0, 20);
    for (int i = 0; i < 600; ++i) {
        unsigned w = side(rng), h = side(rng);
        while (w * h > 255)
            --(w > h ? w : h);
        const unsigned n = 2 + rng() % 4;
        report("random" + std::to_string(i), randomMaze(rng, w, h, n, n + rng() % 2, walls(rng)));
    }
    return 0;
}
