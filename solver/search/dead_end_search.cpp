#include "search/dead_end_search.h"

#include "platform/keyboard.h"
#include "platform/platform.h"
#include "report/reporter.h"
#include "search/push_search.h"
#include "search/search_variants.h"
#include "tables/learnt_states.h"
#include "tables/pattern_store.h"
#include "tables/position.h"
#include "tables/search_context.h"
#include "tables/state_table.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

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

/// Whether the enumeration goes on to another arrangement: not after Esc, Ctrl+Q or an
/// overflow of its own table. Counts the arrangement and shows the progress.
bool admitCandidate(SearchContext& x) {
    DeadEndProgress& progress = *x.deadEndProgress;
    if (progress.stop || x.overflowCount > 0)
        return false;
    ++progress.candidates;
    showProgress(x, true);
    return true;
}

/// What the tests of one group size share: the position, with a context of its own, on which
/// every candidate's solvability searches run, so that neither the position nor its context
/// is built again for each candidate.
struct CandidateTester {
    Position s;
    std::vector<Cell> others;

    explicit CandidateTester(Position& g)
        : s(g, g.context->ntokens, true), others(g.context->ntokens - 1) {}

    /// The arrangement's board and pusher, as a sub-position copied from it would have; the
    /// caller sets the bound. Of earlier candidates the context keeps only what each search
    /// resets first, and the distances of the bound, which stay true for any board.
    void load(const std::uint8_t* board, Cell pusher) {
        std::memcpy(s.cells, board, s.pool->bufferSize);
        s.pusherCell = pusher;
    }

    /// After the push (t, d) of the loaded arrangement, the group can no longer be brought
    /// home, even alone in the maze.
    bool leadsNowhere(unsigned t, int d) {
        SearchContext& sx = *s.context;
        // A quick test within a few pushes of the bound first; the full one only if needed.
        sx.prepareSearch(true, false);
        const std::uint64_t quickLimit = std::uint64_t{s.lowerBound} + 2 * sx.ntokens - 2;
        if (quickLimit < sx.maxPushes &&
            solvableAfterForcedPush(s, static_cast<unsigned>(quickLimit), t, d))
            return false;
        sx.prepareSearch(true, false);
        return !solvableAfterForcedPush(s, sx.maxPushes, t, d);
    }

    void appendPattern(DeadEndPatternStore& store, unsigned t, int d) {
        const unsigned k = s.context->ntokens;
        for (unsigned u = 0, j = 0; u < k; ++u)
            if (u != t)
                others[j++] = s.tokens[u].cell;
        store.append(s.tokens[t].cell, d, k, others.data());
    }

    /// Tests every legal push of the loaded arrangement: a push after which the group can no
    /// longer be brought home becomes a pattern.
    void testPushes(DeadEndPatternStore& store) {
        for (unsigned t = 0; t < s.context->ntokens; ++t)
            for (int d = 0; d < 4; ++d)
                if (isLegalPush(s, s.tokens[t].cell, d) && leadsNowhere(t, d))
                    appendPattern(store, t, d);
    }

    bool operator()(Position& p) {
        SearchContext& x = *p.context;
        if (!admitCandidate(x))
            return false;
        load(reinterpret_cast<const std::uint8_t*>(p.cells), p.pusherCell);
        s.settledPairs = p.settledPairs;
        s.lowerBound = p.lowerBound;
        s.context->overflowCount = x.overflowCount;
        testPushes(*x.deadEndPatterns);
        return true;
    }
};

/// An arrangement handed to the threads, and what its test found.
struct CandidateJob {
    std::vector<std::uint8_t> board; ///< without its bound, which the test computes
    Cell pusherCell = 0;
    std::vector<std::uint8_t> dead; ///< per push, token * 4 + direction: leads nowhere
    bool redo = false;              ///< the states outgrew the thread's share: test again
    std::exception_ptr failure;
    std::atomic<bool> done{false};
};

/// The tests of one group size on several threads, with the patterns and the lines of one.
/// The enumeration hands the arrangements over in its order, the threads test them, and the
/// results are taken in that order. What a push leads to depends on the arrangement alone, so
/// a thread may test it before the results of the arrangements ahead of it are taken; the
/// pushes that their patterns rule out are left out when its result is taken, as a single
/// thread would not have tested them. Those patterns (of the group size being searched) name
/// every cell of an arrangement, so they rule out pushes of arrangements on the same cells
/// only: before such an arrangement's pushes are enumerated, the results of the arrangements
/// on its cells are taken first.
class ParallelTests {
public:
    ParallelTests(Position& g, unsigned threads, std::uint32_t depthLimit)
        : gx(*g.context), own(g), learnt(gx.ntokens, own.s.context->stateCapacity / 16),
          snapshot(std::make_shared<DeadEndPatternStore>(*gx.deadEndPatterns)),
          window(std::clamp<std::uint64_t>(WindowBytes / g.pool->bufferSize, 2 * threads,
                                           64 * threads)),
          jobs(window) {
        own.s.context->depthLimit = std::min(own.s.context->depthLimit, depthLimit);
        shareLearning(*own.s.context);
        for (unsigned i = 1; i < threads; ++i) {
            auto& w = workers.emplace_back(std::make_unique<Worker>(g));
            SearchContext& wx = *w->tester.s.context;
            // Its own stored states, a share of the budget, a copy of the patterns taken now
            // and then, and no output: a test whose states outgrow the share is made again in
            // order, as one thread would make it. What the searches learn, all share.
            shareLearning(wx);
            wx.reporter = nullptr;
            wx.stateCapacity = std::max<std::uint32_t>(1, wx.stateCapacity / threads);
            wx.giveUpWhenFull = true;
            wx.depthLimit = std::min(wx.depthLimit, depthLimit);
        }
        for (auto& job : jobs) {
            job.board.resize(g.pool->bufferSize);
            job.dead.resize(std::size_t{4} * gx.ntokens);
        }
    }

    bool test(Position& p) {
        if (!admitCandidate(*p.context))
            return false;
        while (submitted - committed >= window)
            takeNext();
        CandidateJob& job = jobs[submitted % window];
        std::memcpy(job.board.data(), p.cells, job.board.size());
        job.pusherCell = p.pusherCell;
        job.redo = false;
        job.failure = nullptr;
        job.done.store(false, std::memory_order_relaxed);
        lastOnCells[cellsKey(p)] = submitted;
        published.store(++submitted, std::memory_order_release);
        return true;
    }

    void beforeExpand(const Position& p) {
        const auto last = lastOnCells.find(cellsKey(p));
        if (last != lastOnCells.end())
            while (committed <= last->second)
                takeNext();
    }

    /// Takes every result still due and lets the threads go.
    void finish() {
        while (committed < submitted)
            takeNext();
        over.store(true);
    }
    void abandon() { over.store(true); }

    /// Thread i (from 1) tests arrangements until finish.
    void work(unsigned i) {
        Worker& w = *workers[i - 1];
        for (unsigned idle = 0; !over.load();) {
            std::uint64_t next = nextToTake.load();
            if (next >= published.load(std::memory_order_acquire)) {
                if (++idle > 64)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                else
                    std::this_thread::yield();
                continue;
            }
            if (!nextToTake.compare_exchange_weak(next, next + 1))
                continue;
            idle = 0;
            if (w.patternsVersion != snapshotVersion.load(std::memory_order_acquire)) {
                std::lock_guard<std::mutex> hold(snapshotLock);
                w.patterns = snapshot;
                w.patternsVersion = snapshotVersion.load(std::memory_order_relaxed);
                w.tester.s.context->deadEndPatterns = w.patterns.get();
            }
            CandidateJob& job = jobs[next % window];
            try {
                markDeadPushes(w.tester, job);
            } catch (...) {
                job.failure = std::current_exception();
            }
            job.done.store(true, std::memory_order_release);
        }
    }

private:
    struct Worker {
        explicit Worker(Position& g) : tester(g) {}
        CandidateTester tester;
        std::shared_ptr<DeadEndPatternStore> patterns; ///< what its searches prune with
        std::uint64_t patternsVersion = 0;             ///< none before the first job
    };

    /// A thread's own tables of learnt arrangements would leave it to learn again what the
    /// others have learnt, where a single thread's searches learn from all before them.
    void shareLearning(SearchContext& x) {
        x.solvableStates = nullptr;
        x.unsolvableStates = nullptr;
        x.sharedLearnt = &learnt;
    }

    /// The cells of p's tokens, as a hash that does not depend on their order.
    static std::uint64_t cellsKey(const Position& p) {
        std::uint64_t sum = 0;
        std::uint64_t mixed = 0;
        for (unsigned t = 0; t < p.context->ntokens; ++t) {
            const std::uint64_t c = p.tokens[t].cell + 1;
            sum += c;
            mixed += (c * 0x9E3779B97F4A7C15ull) ^ (c << 29);
        }
        return sum * 0xD6E8FEB86659FD93ull ^ mixed;
    }

    static void markDeadPushes(CandidateTester& tester, CandidateJob& job) {
        tester.load(job.board.data(), job.pusherCell);
        Position& s = tester.s;
        SearchContext& sx = *s.context;
        sx.computeLowerBound(s);
        std::fill(job.dead.begin(), job.dead.end(), 0);
        try {
            for (unsigned t = 0; t < sx.ntokens; ++t)
                for (int d = 0; d < 4; ++d)
                    if (isLegalPush(s, s.tokens[t].cell, d))
                        job.dead[t * 4 + d] = tester.leadsNowhere(t, d);
        } catch (const StateShareExhausted&) {
            // The search left off anywhere: the next one starts from the top.
            sx.depth = 0;
            sx.givenUp.clear();
            job.redo = true;
        }
    }

    /// Takes the result of the oldest arrangement not taken yet; one that no thread has
    /// started is tested here.
    void takeNext() {
        CandidateJob& job = jobs[committed % window];
        std::uint64_t expected = committed;
        const bool mine = nextToTake.compare_exchange_strong(expected, committed + 1);
        // A test may take seconds: after a short while, the enumeration sleeps in short naps
        // rather than take the processor time of the threads that test. (Naps, not a wait on
        // the flag: the waits of the Windows build's library can miss their wake-up.)
        for (unsigned spins = 0; !mine && !job.done.load(std::memory_order_acquire); ++spins) {
            if (spins < 64)
                std::this_thread::yield();
            else
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        if (job.failure)
            std::rethrow_exception(job.failure);
        own.load(job.board.data(), job.pusherCell);
        own.s.context->overflowCount = gx.overflowCount;
        if (mine || job.redo) {
            own.s.context->computeLowerBound(own.s);
            own.testPushes(*gx.deadEndPatterns);
        } else {
            for (unsigned t = 0; t < gx.ntokens; ++t)
                for (int d = 0; d < 4; ++d)
                    if (job.dead[t * 4 + d] &&
                        gx.checkDeadEndPatterns(own.s, own.s.tokens[t].cell, d)) {
                        own.appendPattern(*gx.deadEndPatterns, t, d);
                        ++newPatterns;
                    }
        }
        ++committed;
        // The threads' searches prune with the patterns found so far, as a single thread's do;
        // a new copy once there are a quarter more of them.
        if (mine || job.redo || newPatterns < std::max<std::uint64_t>(16, copiedPatterns / 4))
            return;
        auto copy = std::make_shared<DeadEndPatternStore>(*gx.deadEndPatterns);
        copiedPatterns += newPatterns;
        newPatterns = 0;
        std::lock_guard<std::mutex> hold(snapshotLock);
        snapshot = std::move(copy);
        snapshotVersion.fetch_add(1, std::memory_order_release);
    }

    SearchContext& gx;
    CandidateTester own;
    LearntStates learnt;
    /// The patterns the threads' searches prune with: a copy of those found so far.
    std::mutex snapshotLock;
    std::shared_ptr<DeadEndPatternStore> snapshot;
    std::atomic<std::uint64_t> snapshotVersion{1};
    std::uint64_t copiedPatterns = 0; ///< of the group size, in the copy
    std::uint64_t newPatterns = 0;    ///< found since
    std::vector<std::unique_ptr<Worker>> workers;
    /// Room for the arrangements handed over and not taken yet: boards of large mazes are
    /// large.
    static constexpr std::uint64_t WindowBytes = std::uint64_t{16} << 20;
    const std::uint64_t window; ///< arrangements handed over and not taken yet, at most
    std::vector<CandidateJob> jobs;
    std::unordered_map<std::uint64_t, std::uint64_t> lastOnCells;
    std::uint64_t submitted = 0;
    std::uint64_t committed = 0;
    std::atomic<std::uint64_t> published{0};
    std::atomic<std::uint64_t> nextToTake{0};
    std::atomic<bool> over{false};
};

/// Every arrangement of the combinations of k of the root's tokens, from the one in indexes
/// on, to `test`.
void enumerateCombinations(Position& root, Position& g, std::vector<unsigned>& indexes,
                           const CandidateTest& test, const BeforeExpand& beforeExpand) {
    SearchContext& main = *root.context;
    const unsigned k = g.context->ntokens;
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
        enumerateGroup(g, test, beforeExpand);
    } while (!main.deadEndProgress->stop && nextCombination(indexes, k, main.ntokens, k - 1));
}

/// The enumeration on a thread of its own and the tests on `threads` - 1 more; false when no
/// thread could be made.
bool enumerateOnThreads(Position& root, Position& g, std::vector<unsigned>& indexes,
                        unsigned threads) {
    SearchContext& x = *root.context;
    const std::size_t stackBytes =
        StackBytesBesideSearch + (static_cast<std::size_t>(x.maxPushes) + 2) * StackBytesPerPush;
    ParallelTests tests(g, threads, safeSearchDepth(stackBytes));
    std::exception_ptr failure;
    const CandidateTest test = [&tests](Position& p) { return tests.test(p); };
    const BeforeExpand beforeExpand = [&tests](const Position& p) { tests.beforeExpand(p); };
    x.fillTableRows();
    // The enumeration is the one part left to a single thread: the bounds, which only the
    // tests read, are computed by whoever tests.
    g.context->boundsInEnumeration = false;
    const unsigned ran = platform::runThreadsPolling(
        stackBytes, threads,
        [&](unsigned i) {
            if (i != 0) {
                tests.work(i);
                return;
            }
            try {
                enumerateCombinations(root, g, indexes, test, beforeExpand);
                tests.finish();
            } catch (...) {
                failure = std::current_exception();
                tests.abandon();
            }
        },
        50, [] {});
    g.context->boundsInEnumeration = true;
    if (failure)
        std::rethrow_exception(failure);
    return ran != 0;
}

void searchGroupSize(SearchContext& main, Position& root, unsigned k, unsigned threads) {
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
    if (threads <= 1 || !enumerateOnThreads(root, g, indexes, threads)) {
        CandidateTester tester(g);
        const CandidateTest test = [&tester](Position& p) { return tester(p); };
        enumerateCombinations(root, g, indexes, test, nullptr);
    }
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

void SearchContext::runDeadEndSearch(Position& root, unsigned threads) {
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
            searchGroupSize(*this, root, k, threads);
        }
        deadEndProgress = nullptr;
    }
    out.endLine();
    out.logEnabled = logWasEnabled;
}

} // namespace kravix
