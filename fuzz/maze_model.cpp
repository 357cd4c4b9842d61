// Fuzz target, built for both widths: the first puzzle of the input, prepared as the driver
// prepares it (its own setup sections applied, the layout scanned), and when the scan accepts a
// small grid, the start position built with its lower bound. From there a walk of pushes,
// chosen by the input, makes children the way the push search does and checks after each push
// what the search relies on: the reach bytes, the token ranks, the assignment slots and a
// bound that is 0 exactly when every token is home.
#include "fuzz_support.h"

#include "driver/file_run.h"
#include "driver/parameters.h"
#include "report/reporter.h"
#include "search/push_search.h"
#include "tables/maze_model.h"
#include "tables/position.h"
#include "tables/search_context.h"
#include "text/layout_scan.h"
#include "text/puzzle_layout.h"
#include "types.h"

#include <memory>
#include <sstream>
#include <vector>

using namespace kravix;
using kravix::fuzz::require;

namespace {

/// Grids of up to this many cells are built; larger ones only when the builder refuses them
/// before it builds anything (more than 127 columns or rows).
constexpr std::uint32_t CellBudget = 1024;
/// The settling of pairs grows with the square of tokens times homes, and the exact matching
/// with the spare homes to the power of the unsettled tokens: both are kept where every run
/// stays quick.
constexpr std::uint32_t TokenBudget = 16;
constexpr std::uint32_t SpareHomeBudget = 4;
constexpr std::uint32_t LevelBudget = 6;
constexpr unsigned WalkLength = 24;

void fillLayout(const RunSettings& settings, Reporter& out, PuzzleLayout& layout) {
    layout.memoryBytes = static_cast<std::uint32_t>(settings.availableMemoryMBytes) << 20;
    layout.progressInterval = static_cast<std::uint32_t>(settings.pushesPerProgressDisplay);
    layout.deadEndGroupSize = static_cast<std::uint32_t>(settings.deadEndGroupSize);
    layout.optimizationLevel = std::min<std::uint32_t>(
        static_cast<std::uint32_t>(settings.optimizationLevel), LevelBudget);
    layout.storagePeriod = static_cast<std::uint32_t>(settings.storagePeriod);
    layout.minPushes = static_cast<std::uint32_t>(settings.minPushes);
    layout.maxPushes = static_cast<std::uint32_t>(settings.maxPushes);
    layout.dynamicOptimization = settings.dynamicOptimization ? 1 : 0;
    layout.reporter = &out;
}

bool onHome(const Position& p, unsigned t) {
    return p.cells[p.tokens[t].cell].flags & CellHome;
}

/// What every position of the search must satisfy, root or child.
void checkPosition(const Position& p) {
    const SearchContext& x = *p.context;
    unsigned tokenCells = 0;
    for (std::uint32_t c = 0; c < x.ncells; ++c)
        tokenCells += (p.cells[c].flags & CellToken) ? 1 : 0;
    require(tokenCells == x.ntokens, "token flags and token count disagree");

    unsigned away = 0;
    for (unsigned t = 0; t < x.ntokens; ++t) {
        const unsigned c = p.tokens[t].cell;
        require(c != 0 && c < x.ncells && (p.cells[c].flags & CellToken),
                "a token table entry off its token");
        require(p.cells[c].reach == ReachNone, "a token cell with a reach mark");
        require(p.assignment[p.tokens[t].slot].token == t, "a token's slot holds another token");
        require(p.tokens[p.tokens[t].rank].tokenAtRank == t, "ranks and tokens disagree");
        away += onHome(p, t) ? 0 : 1;
    }
    for (unsigned r = 1; r < x.ntokens; ++r)
        require(p.tokens[p.tokens[r - 1].tokenAtRank].cell < p.tokens[p.tokens[r].tokenAtRank].cell,
                "tokens out of cell order");
    require((p.lowerBound == 0) == (away == 0), "a bound of 0 with a token away from home");
    require(p.lowerBound >= away, "a bound below the tokens away from home");

    // The reach marks, against a flood of our own from the pusher.
    require(p.cells[p.pusherCell].reach == ReachPusher, "the pusher's cell is not reachable");
    std::vector<std::uint8_t> seen(x.ncells, 0);
    std::vector<unsigned> stack{p.pusherCell};
    seen[p.pusherCell] = 1;
    while (!stack.empty()) {
        const unsigned c = stack.back();
        stack.pop_back();
        for (int d = 0; d < 4; ++d) {
            const unsigned n = c + x.directionOffset[d];
            if (!seen[n] && !(p.cells[n].flags & CellBlocked)) {
                seen[n] = 1;
                stack.push_back(n);
            }
        }
    }
    for (std::uint32_t c = 0; c < x.ncells; ++c) {
        const CellEntry e = p.cells[c];
        if ((e.flags & CellFloor) && !(e.flags & CellToken))
            require(e.reach == (seen[c] ? ReachPusher : ReachOther), "a wrong reach mark");
        else
            require(e.reach == ReachNone, "a reach mark on a wall or token");
    }
}

void checkRoot(const Position& root) {
    const SearchContext& x = *root.context;
    require(!(root.cells[0].flags & CellDead), "cell 0 left marked as changed");
    for (std::uint32_t c = 0; c < x.ncells; ++c)
        if (root.cells[c].flags & CellHome)
            require(!(root.cells[c].flags & CellDead), "a dead home cell");
    checkPosition(root);
}

/// One push as the search makes it, without the recursion: the child, its bound, and for a
/// push that freezes tokens on homes, the tables of the dynamic optimisation.
struct Step {
    std::unique_ptr<Position> position;
    bool replacedTables = false;
    TableList savedTables;
};

Step push(Position& p, unsigned token, int d, int kind) {
    SearchContext& x = *p.context;
    const unsigned from = p.tokens[token].cell;
    Step step;
    step.position = std::make_unique<Position>(p, Position::ChildOf{});
    Position& q = *step.position;
    makePush(q, token, d);
    x.updateLowerBound(q, q.tokens[token].slot, from);
    if (kind == 2 && x.dynamicOptimization) {
        markFrozen(q, from + x.directionOffset[d], d);
        x.saveTables(step.savedTables);
        step.replacedTables = x.refreshTables(q);
        x.computeLowerBound(q);
    }
    q.resortToken(token);
    return step;
}

void walk(Position& root, const std::string& input) {
    SearchContext& x = *root.context;
    std::vector<Step> path;
    Position* p = &root;
    std::uint32_t choice = 2166136261u;
    for (char c : input)
        choice = (choice ^ static_cast<std::uint8_t>(c)) * 16777619u;
    // The search abandons a position whose bound no limit can reach; so does the walk.
    for (unsigned s = 0; s < WalkLength && p->lowerBound != 0 && p->lowerBound < Infinity; ++s) {
        struct Candidate {
            unsigned token;
            int d;
            int kind;
        };
        std::vector<Candidate> legal;
        for (unsigned t = 0; t < x.ntokens; ++t)
            for (int d = 0; d < 4; ++d)
                if (const int kind = pushKind(*p, p->tokens[t].cell, d); kind != 0)
                    legal.push_back({t, d, kind});
        if (legal.empty())
            break;
        const Candidate& next = legal[(choice >> 7) % legal.size()];
        choice = choice * 1664525u + 1013904223u;
        path.push_back(push(*p, next.token, next.d, next.kind));
        p = path.back().position.get();
        checkPosition(*p);
    }
    // Children give their buffers back in the reverse order of taking them.
    while (!path.empty()) {
        if (path.back().replacedTables)
            x.restoreTables(path.back().savedTables);
        path.pop_back();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = kravix::fuzz::textOf(data, size);
    std::istringstream file(input);
    PendingLine pending;
    std::string text;
    if (!nextPuzzleText(file, pending, text))
        return 0;

    std::ostringstream screen, log;
    Reporter out(screen, log);
    RunSettings settings;
    std::istringstream sections(text);
    applySetupSections(out, sections, settings);

    PuzzleLayout layout;
    fillLayout(settings, out, layout);
    std::istringstream scanText(text);
    if (scanLayout(scanText, layout) != ResultOk || !withinTokenLimit(layout))
        return 0;
    const bool oversized = layout.columns > 127 || layout.rows > 127;
    if (!oversized &&
        (layout.columns * layout.rows > CellBudget || layout.tokenCount > TokenBudget ||
         layout.homeCount - layout.tokenCount > SpareHomeBudget))
        return 0;

    Position root(layout);
    std::istringstream buildText(text);
    const int result = buildStartPosition(root, buildText);
    if (oversized) {
        require(result == (layout.columns > 127 ? ResultColumnMismatch : ResultRowMismatch),
                "an oversized grid not refused with its code");
        return 0;
    }
    require(result == ResultOk, "the builder refused a grid that the scan accepted");
    checkRoot(root);
    const std::uint32_t bound = root.lowerBound;
    root.context->computeLowerBound(root);
    require(root.lowerBound == bound, "the bound changed when computed again");
    walk(root, input);
    return 0;
}
