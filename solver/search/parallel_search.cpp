#include "search/parallel_search.h"

#include "output/printers.h"
#include "platform/keyboard.h"
#include "platform/platform.h"
#include "puzzle/position.h"
#include "report/reporter.h"
#include "search/push_search.h"
#include "tables/distance_tables.h"
#include "tables/search_context.h"
#include "tables/shared_state_table.h"
#include "types.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace kravix {

namespace {

constexpr auto Relaxed = std::memory_order_relaxed;

/// How often the calling thread looks at the keyboard and the counters.
constexpr std::uint32_t PollMillis = 10;

/// A helping pass that pushed less than this found nothing to take over; the thread waits a
/// moment before it looks again, rather than spinning over the others' lines of play.
constexpr std::uint32_t IdlePassPushes = 1000;

} // namespace

/// What the threads of one iteration share besides the table.
struct SearchCrew {
    static constexpr unsigned Stop = 1;
    static constexpr unsigned Report = 2;
    static constexpr unsigned Board = 4;
    /// Set by the calling thread (Report, Board, Stop on a quit) and by a thread that found a
    /// solution or failed (Stop); read by every thread at every push.
    std::atomic<unsigned> signal{0};
    /// Counters of one thread, published at every push for the reports.
    struct alignas(64) Counts {
        std::atomic<std::uint32_t> pushes{0};
        std::atomic<std::uint32_t> pruned{0};
    };
    std::unique_ptr<Counts[]> counts;
    unsigned started = 0;
    /// Threads that are still in their first pass from the root; the others help while any is.
    std::atomic<unsigned> firstPasses{0};
    std::uint32_t basePushes = 0;
    std::uint32_t basePruned = 0;
    SharedStateTable* table = nullptr;
    SearchContext* rootContext = nullptr;
    bool quit = false; ///< written and read by the calling thread only
    std::mutex resultLock;
    bool solved = false;
    std::exception_ptr failure;

    SearchCounts totals(unsigned threads) const {
        SearchCounts c{basePushes, table->capacity(), table->size(), basePruned};
        for (unsigned i = 0; i < threads; ++i) {
            c.pushes += counts[i].pushes.load(Relaxed);
            c.pruned += counts[i].pruned.load(Relaxed);
        }
        return c;
    }
};

bool crewProgressCheck(Position& p) {
    SearchContext& x = *p.context;
    SearchCrew& crew = *x.crew;
    SearchCrew::Counts& mine = crew.counts[x.threadIndex];
    mine.pushes.store(x.pushCount, Relaxed);
    mine.pruned.store(x.prunedCount, Relaxed);
    const unsigned signal = crew.signal.load(Relaxed);
    if (signal == 0)
        return true;
    const unsigned asked = SearchCrew::Report | SearchCrew::Board;
    if (signal & asked) {
        // The first thread to see the request prints it, with its own line of play.
        const unsigned taken = crew.signal.fetch_and(~asked) & asked;
        if (taken != 0) {
            std::lock_guard<std::mutex> print(crew.table->output);
            Reporter& out = *x.reporter;
            printStatistics(p, crew.totals(crew.started));
            out.endLine();
            if (taken & SearchCrew::Board) {
                out << x.depth << " pushes\n";
                printMaze(p);
                out.endLine();
            }
        }
    }
    return !(crew.signal.load(Relaxed) & SearchCrew::Stop);
}

ParallelSearch::ParallelSearch(unsigned threads) : threads(threads) {}

ParallelSearch::~ParallelSearch() {
    if (root != nullptr)
        root->context->sharedStates = nullptr;
}

void ParallelSearch::start(Position& r) {
    root = &r;
    SearchContext& x = *r.context;
    // Room for the deepest limit the puzzle may try, as the calling thread has.
    stackBytes =
        StackBytesBesideSearch + (static_cast<std::size_t>(x.maxPushes) + 2) * StackBytesPerPush;
    const std::uint32_t depthLimit = std::min(x.depthLimit, safeSearchDepth(stackBytes));
    x.discardStates();
    // The rows of the tables are filled as they are first read: the threads find them full.
    for (const auto& rows : x.tableCache->rows)
        rows->fillAll(x.floorCells->data());
    table =
        std::make_unique<SharedStateTable>(x.ntokens, threads, x.stateCapacity, x.overflowCount);
    crew = std::make_unique<SearchCrew>();
    crew->counts = std::make_unique<SearchCrew::Counts[]>(threads);
    crew->table = table.get();
    crew->rootContext = &x;
    basePushes = x.pushCount;
    basePruned = x.prunedCount;
    crew->basePushes = basePushes;
    crew->basePruned = basePruned;
    for (unsigned t = 0; t < threads; ++t) {
        copies.push_back(std::make_unique<Position>(r, x.ntokens, true));
        SearchContext& c = *copies.back()->context;
        c.sharedStates = table.get();
        c.threadIndex = t;
        c.crew = crew.get();
        c.depthLimit = depthLimit;
        c.pushCount = 0;
        c.prunedCount = 0;
        c.progressEnabled = true;
    }
    // The root's statistics line counts the shared records.
    x.sharedStates = table.get();
}

void ParallelSearch::searchAsThread(unsigned t) {
    Position& p = *copies[t];
    SearchContext& x = *p.context;
    SearchCrew& c = *crew;
    c.firstPasses.fetch_add(1);
    bool first = true;
    try {
        for (;;) {
            const std::uint32_t before = x.pushCount;
            x.depth = 0;
            x.keyReady = false;
            x.solutionCount = 0;
            const bool found = searchFrom(p);
            if (found) {
                std::lock_guard<std::mutex> hold(c.resultLock);
                if (!c.solved) {
                    c.solved = true;
                    SearchContext& rx = *c.rootContext;
                    std::copy_n(x.pushHistory.begin(), x.solutionLength, rx.pushHistory.begin());
                    rx.solutionLength = x.solutionLength;
                    ++rx.solutionCount;
                }
                c.signal.fetch_or(SearchCrew::Stop);
                break;
            }
            table->clearPath(t);
            if (c.signal.load() & SearchCrew::Stop)
                break;
            if (first) {
                first = false;
                table->setHelping(t, true);
                c.firstPasses.fetch_sub(1);
            }
            if (c.firstPasses.load() == 0)
                break;
            if (x.pushCount - before < IdlePassPushes)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } catch (...) {
        std::lock_guard<std::mutex> hold(c.resultLock);
        if (!c.failure)
            c.failure = std::current_exception();
        c.signal.fetch_or(SearchCrew::Stop);
    }
    if (first)
        c.firstPasses.fetch_sub(1);
    table->clearPath(t);
    table->setHelping(t, false);
    c.counts[t].pushes.store(x.pushCount, Relaxed);
    c.counts[t].pruned.store(x.prunedCount, Relaxed);
}

void ParallelSearch::poll() {
    SearchCrew& c = *crew;
    if (c.quit)
        return;
    SearchContext& x = *root->context;
    Keyboard& keys = *x.keyboard;
    if (keys.keyWaiting()) {
        bool quit = false;
        do
            quit = keys.readKey() == KeyCtrlQ;
        while (!quit && keys.keyWaiting());
        unsigned signal = SearchCrew::Report | SearchCrew::Board;
        if (quit) {
            c.quit = true;
            signal |= SearchCrew::Stop;
        }
        c.signal.fetch_or(signal);
        return;
    }
    const std::uint32_t pushes = c.totals(c.started).pushes;
    if (pushes >= nextReport) {
        c.signal.fetch_or(SearchCrew::Report);
        const std::uint32_t interval = x.progressInterval;
        const std::uint64_t next = (std::uint64_t{pushes} / interval + 1) * interval;
        nextReport = next > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(next);
    }
}

int ParallelSearch::runIteration(Position& r, unsigned limit) {
    if (root == nullptr)
        start(r);
    SearchContext& x = *r.context;
    // After a quit the threads would only test the root's pushes: the calling thread does so
    // alone, as a single search does.
    if (x.quitRequested())
        return kravix::runIteration(r, limit);
    x.pushLimit = limit;
    SearchCrew& c = *crew;
    c.signal.store(0);
    c.quit = false;
    c.started = threads;
    {
        const std::uint32_t pushes = c.totals(threads).pushes;
        const std::uint32_t interval = x.progressInterval;
        nextReport = interval <= 1 ? UINT32_MAX : (pushes / interval + 1) * interval;
    }
    for (auto& copy : copies)
        copy->context->pushLimit = limit;
    const unsigned ran = platform::runThreadsPolling(
        stackBytes, threads, [this](unsigned t) { searchAsThread(t); }, PollMillis,
        [this] { poll(); });
    if (ran == 0) {
        // No thread could be made: the calling thread searches alone, over the same table.
        return kravix::runIteration(r, limit);
    }
    std::uint64_t pushes = basePushes;
    std::uint64_t pruned = basePruned;
    for (auto& copy : copies) {
        pushes += copy->context->pushCount;
        pruned += copy->context->prunedCount;
    }
    x.pushCount = static_cast<std::uint32_t>(pushes);
    x.prunedCount = static_cast<std::uint32_t>(pruned);
    x.stateCapacity = table->capacity();
    x.overflowCount = table->overflows();
    if (c.failure)
        std::rethrow_exception(c.failure);
    if (c.quit)
        x.requestQuit();
    if (x.quitRequested())
        return ResultAborted;
    return c.solved ? ResultOk : ResultNoSolution;
}

} // namespace kravix
