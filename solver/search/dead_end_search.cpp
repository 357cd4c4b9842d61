#include "search/dead_end_search.h"

#include "platform/keyboard.h"
#include "platform/platform.h"
#include "puzzle/position.h"
#include "report/reporter.h"
#include "search/search_variants.h"
#include "tables/pattern_store.h"
#include "tables/search_context.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace kravix {

namespace {

/// Polls the keys and, at most every ten seconds when periodic, redraws the progress line.
void showProgress(SearchContext& y, bool periodic) {
    DeadEndProgress& progress = *y.deadEndProgress;
    if (periodic && progress.candidates % 256 != 0)
        return;
    while (y.keyboard->keyWaiting()) {
        const int key = y.keyboard->readKey();
        if (key == KeyCtrlQ) {
            y.requestQuit();
            progress.stop = true;
        } else if (key == KeyEscape) {
            progress.stop = true;
        }
    }
    const std::uint32_t now = platform::processMillis();
    if (periodic && now - progress.lastDisplay < 10000)
        return;
    progress.lastDisplay = now;
    std::ostream& screen = y.reporter->screen;
    screen << '\r' << progress.label << ": "
           << y.deadEndPatterns->count(static_cast<unsigned>(progress.groupSize)) << " found; ";
    const std::uint32_t base =
        progress.estimate != 0
            ? progressBase(progress.estimate, static_cast<unsigned>(progress.groupSize))
            : 0;
    if (base != 0)
        screen << "(~" << static_cast<std::uint64_t>(progress.candidates * 100.0 / base) << "%) ";
    screen << std::flush;
    y.reporter->screenLineOpen = true;
}

/// What the tests of one group size share: the position, with a context of its own, on which
/// every candidate's solvability searches run, so that neither the position nor its context
/// is built again for each candidate.
struct CandidateTester {
    Position s;
    std::vector<Cell> others;

    explicit CandidateTester(Position& g)
        : s(g, g.context->ntokens, true), others(g.context->ntokens - 1) {}

    /// Tests every legal push of one group arrangement: a push after which the group can no
    /// longer be brought home, even alone in the maze, becomes a pattern.
    bool operator()(Position& p);
};

bool CandidateTester::operator()(Position& p) {
    SearchContext& x = *p.context;
    DeadEndProgress& progress = *x.deadEndProgress;
    if (progress.stop || x.overflowCount > 0)
        return false;
    ++progress.candidates;
    showProgress(x, true);

    const unsigned k = x.ntokens;
    // The arrangement's board, bound and pusher, as a sub-position copied from it would have.
    // Of earlier candidates the context keeps only what each search resets first, and the
    // distances of the bound, which stay true for any board.
    std::memcpy(s.cells, p.cells, s.pool->bufferSize);
    s.settledPairs = p.settledPairs;
    s.lowerBound = p.lowerBound;
    s.pusherCell = p.pusherCell;
    SearchContext& sx = *s.context;
    sx.overflowCount = x.overflowCount;
    for (unsigned t = 0; t < k; ++t) {
        for (int d = 0; d < 4; ++d) {
            const unsigned cell = s.tokens[t].cell;
            if (!isLegalPush(s, cell, d))
                continue;
            // A quick test within a few pushes of the bound first; the full one only if needed.
            sx.prepareSearch(true, false);
            const std::uint64_t quickLimit = std::uint64_t{s.lowerBound} + 2 * k - 2;
            if (quickLimit < sx.maxPushes &&
                solvableAfterForcedPush(s, static_cast<unsigned>(quickLimit), t, d))
                continue;
            sx.prepareSearch(true, false);
            if (solvableAfterForcedPush(s, sx.maxPushes, t, d))
                continue;
            for (unsigned u = 0, j = 0; u < k; ++u)
                if (u != t)
                    others[j++] = p.tokens[u].cell;
            x.deadEndPatterns->append(cell, d, k, others.data());
        }
    }
    return true;
}

void searchGroupSize(SearchContext& main, Position& root, unsigned k) {
    DeadEndProgress& progress = *main.deadEndProgress;
    Reporter& out = *main.reporter;
    progress.label = "    " + std::to_string(k) + "-token";
    std::vector<unsigned> indexes(k);
    for (unsigned j = 0; j < k; ++j)
        indexes[j] = j;

    Position g(root, k, false);
    SearchContext& gx = *g.context;
    StateTable solvable(k);
    gx.solvableStates = &solvable;
    StateTable unsolvable(k);
    gx.unsolvableStates = &unsolvable;
    gx.dynamicOptimization = false;
    gx.prepareSearch(false, false);
    CandidateTester tester(g);
    const CandidateTest test = [&tester](Position& p) { return tester(p); };
    do {
        for (unsigned t = k; t-- > 0;)
            g.removeToken(t);
        g.moveFlags(g.pusherCell, root.pusherCell, CellPusher);
        g.pusherCell = root.pusherCell;
        for (unsigned j = 0; j < k; ++j)
            g.placeToken(j, root.tokens[root.tokens[indexes[j]].tokenAtRank].cell);
        g.resetFreeHomes();
        g.refreshSlots();
        g.recomputeReach();
        showProgress(main, false);
        enumerateGroup(g, test);
    } while (!progress.stop && nextCombination(indexes, k, main.ntokens, k - 1));
    gx.solvableStates = nullptr;
    gx.unsolvableStates = nullptr;

    out.screen << '\r';
    out << progress.label << ": " << main.deadEndPatterns->count(k) << " found"
        << "         ";
    out.endLine();
    if (progress.stop) {
        out << (main.keyboard->quitByTimeLimit() ? "    <truncated: time limit reached>"
                                                 : "    <truncated by user>");
        out.endLine();
    } else if (gx.overflowCount > 0) {
        out << "    <abandoned: insufficient memory>";
        out.endLine();
    }
    if (k == 2)
        progress.estimate =
            static_cast<std::uint32_t>(std::floor(std::sqrt(2.0 * progress.candidates) + 1.0));
    if (gx.quitRequested())
        main.requestQuit();
}

} // namespace

bool nextCombination(std::vector<unsigned>& indexes, unsigned k, unsigned n, unsigned i) {
    if (indexes[i] != n - k + i) {
        ++indexes[i];
        return true;
    }
    if (i != 0 && nextCombination(indexes, k, n, i - 1)) {
        indexes[i] = indexes[i - 1] + 1;
        return true;
    }
    return false;
}

std::uint32_t progressBase(std::uint32_t estimate, unsigned k) {
    if (estimate < k)
        return 0;
    std::uint64_t base = estimate - k + 1;
    for (unsigned j = 2; j <= k; ++j) {
        base = base * (estimate - k + j) / j;
        if (base > 0xFFFFFFFFu)
            return 0;
    }
    return static_cast<std::uint32_t>(base);
}

void SearchContext::runDeadEndSearch(Position& root) {
    Reporter& out = *reporter;
    const bool logWasEnabled = out.logEnabled;
    out.logEnabled = true;
    ownDeadEndPatterns.reset();
    deadEndPatterns = nullptr;
    if (ntokens > 2) {
        DeadEndProgress progress;
        progress.lastDisplay = platform::processMillis();
        deadEndProgress = &progress;
        ownDeadEndPatterns = std::make_unique<DeadEndPatternStore>(patternSizeCount, ncells);
        deadEndPatterns = ownDeadEndPatterns.get();
        for (unsigned k = 2; !progress.stop && k < ntokens && k != patternSizeCount + 2; ++k) {
            progress.groupSize = static_cast<int>(k);
            if (k == 2) {
                out << "Dead-end search";
                out.screen << " ("
                           << "ESC"
                           << " to skip)";
                out << ":";
                out.endLine();
            }
            progress.candidates = 0;
            searchGroupSize(*this, root, k);
        }
        deadEndProgress = nullptr;
    }
    out.endLine();
    out.logEnabled = logWasEnabled;
}

} // namespace kravix
