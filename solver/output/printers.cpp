/*
 * Turns a position and its search context into text for the reporter that the context holds, which
 * must therefore be set before printing. Path listings read the push history, while the full
 * solution takes two steps: rebuildSolutionMoves fills a move list, and printSolutionMoves writes
 * it, with that call's result as its flag.
 */
#include "output/printers.h"

#include "output/move_rebuild.h"
#include "report/reporter.h"
#include "tables/corral.h"
#include "tables/position.h"
#include "tables/search_context.h"

#include <iomanip>
#include <string>

namespace kravix {

namespace {

// Inside a search the path ends at the current depth; at depth 0 the stored solution's length
// counts instead, the same choice that rebuildMoves makes.
unsigned pathLength(const SearchContext& x) {
    return x.depth != 0 ? x.depth : x.solutionLength;
}

} // namespace

char mazeCharacter(std::uint8_t flags) {
    // The order settles cells with several flags: the pusher hides a token, and a wall shows just
    // when no other tested flag is set.
    if (flags & CellPusher)
        return flags & CellHome ? '+' : '@';
    if (flags & CellToken)
        return flags & CellHome ? '*' : '$';
    if (flags & CellHome)
        return '.';
    if (flags & CellWall)
        return '#';
    return ' ';
}

void printMaze(const Position& p) {
    const SearchContext& x = *p.context;
    Reporter& out = *x.reporter;
    std::string row(x.columns, ' ');
    for (std::uint32_t r = 0; r < x.rows; ++r) {
        for (std::uint32_t c = 0; c < x.columns; ++c)
            row[c] = mazeCharacter(p.cells[r * x.columns + c].flags);
        out << row;
        out.endLine();
    }
}

void printStatistics(const Position& p) {
    const SearchContext& x = *p.context;
    printStatistics(p, {x.pushCount, x.stateCapacity, x.storedStates(), x.prunedCount});
}

void printStatistics(const Position& p, const SearchCounts& counts) {
    const SearchContext& x = *p.context;
    if (counts.pushes == 0)
        return;
    Reporter& out = *x.reporter;
    out << "D=" << x.pushLimit << "  T=" << counts.pushes << "  M=" << counts.capacity
        << "  U=" << counts.stored << "  R=" << counts.pruned;
    out.endLine();
    if (x.depth != 0) {
        out << "First pushes: ";
        printPushes(p, 1, 10);
    }
}

void printCorralCounts(const Position& p) {
    const SearchContext& x = *p.context;
    const CorralCounts& c = x.corrals->counts;
    Reporter& out = *x.reporter;
    out << "Positions cut by corrals: " << c.restricted << " of " << c.positions;
    out.endLine();
}

void printPush(const Position& p, const PushRecord& push, unsigned width) {
    const SearchContext& x = *p.context;
    // Column, then row, both from 0: cell 25 in a maze of 10 columns gives 5,2. One string is
    // built first because setw pads just the next item written.
    const std::string text = std::to_string(push.cell % x.columns) + ',' +
                             std::to_string(push.cell / x.columns) + PushLetters[push.direction] +
                             ' ';
    *x.reporter << std::setw(static_cast<int>(width)) << text;
}

void printPushes(const Position& p, unsigned width, unsigned n) {
    const SearchContext& x = *p.context;
    Reporter& out = *x.reporter;
    const unsigned k = pathLength(x);
    if (n >= k)
        n = k;
    // The width must lie between 1 and 64: a wider field makes perLine 0, and the remainders below
    // divide by it.
    const unsigned perLine = 64 / width;
    for (unsigned i = 0; i < n; ++i) {
        printPush(p, x.pushHistory[i], width);
        if ((i + 1) % perLine == 0)
            out.endLine();
    }
    // Ends a line left open: at width 8, 10 pushes leave two on the second line, while 16 have
    // already ended theirs.
    if (n == 0 || n % perLine != 0)
        out.endLine();
}

void printSolutionPushes(const Position& p) {
    const SearchContext& x = *p.context;
    const unsigned n = pathLength(x);
    *x.reporter << "Solution pushes: " << n;
    x.reporter->endLine();
    printPushes(p, 8, n);
}

bool rebuildSolutionMoves(const Position& root, MoveList& moves) {
    Position work(root, Position::ChildOf{});
    return rebuildMoves(work, moves);
}

void printSolutionMoves(const Position& root, const MoveList& moves, bool complete,
                        unsigned perLine) {
    Reporter& out = *root.context->reporter;
    if (!complete)
        out << "INTERNAL ERROR: Move sequence incomplete!\n";
    out << "Solution moves: " << moves.size();
    for (std::size_t i = 0; i < moves.size(); ++i) {
        // At index 0 this ends the heading's line. perLine must not be 0.
        if (i % perLine == 0)
            out.endLine();
        else if (i % 5 == 0)
            out << ' ';
        const int code = moves[i];
        // Push codes -1 to -4 map to letters 0 to 3.
        out << (code >= 0 ? WalkLetters[code] : PushLetters[-code - 1]);
    }
    out.endLine();
}

} // namespace kravix
