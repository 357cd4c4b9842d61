#include "search/parallel_search.h"

#include "output/printers.h"
#include "platform/keyboard.h"
#include "platform/platform.h"
#include "report/reporter.h"
#include "search/push_search.h"
#include "tables/corral.h"
#include "tables/exact_assignment.h"
#include "tables/position.h"
#include "tables/search_context.h"
#include "tables/shared_state_table.h"
#include "types.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kravix {

namespace {

constexpr auto Relaxed = std::memory_order_relaxed;

/// How often the calling thread looks at the keyboard and the counters.
constexpr std::uint32_t PollMillis = 10;

/// A helping pass that pushed less than this found nothing to take over; the thread waits a
/// moment before it looks again, rather than spinning over the others' lines of play, or
/// until a piece is done: then there may be one to take, or the limit may be at its end.
constexpr std::uint32_t IdlePassPushes = 1000;
constexpr auto IdleWait = std::chrono::milliseconds(1);

constexpr std::uint32_t NoPiece = UINT32_MAX;

/// The tree of a limit is cut into about this many pieces per thread, so that the threads
/// keep to the order of a single search while a piece much larger than the others still
/// leaves them work.
constexpr std::uint32_t PiecesPerThread = 8;

/// Cutting stops at the depth reached after this many pushes, however few pieces it found.
constexpr std::uint32_t CuttingPushes = 200000;

/// A thread takes a new piece only this many pieces beyond the first one still searched;
/// further ahead, its work would be wasted if that piece holds a solution.
constexpr std::uint32_t LookAhead = 2;

/// How far below the pieces a helping thread follows another's line of play.
constexpr std::uint32_t FollowBelowPieces = 16;

/// While searching a limit alone, the calling thread looks at the clock every this many
/// pushes, to poll when it is due.
constexpr std::uint32_t AloneClockMask = 1023;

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
    /// The pieces of the current limit's tree, in the order in which one thread would meet
    /// them: the lines of pieceDepth pushes that lead to them, one after another. Written
    /// before the threads start, read by them.
    std::vector<PushRecord> pieces;
    std::uint32_t pieceDepth = 0;
    std::atomic<std::uint32_t> nextPiece{0};
    /// Pieces done, and threads stopped, in this limit: what an idle thread waits for.
    std::uint32_t events = 0;
    std::mutex idleLock;
    std::condition_variable idle;
    void wakeIdle() {
        {
            std::lock_guard<std::mutex> hold(idleLock);
            ++events;
        }
        idle.notify_all();
    }
    std::uint32_t eventCount() {
        std::lock_guard<std::mutex> hold(idleLock);
        return events;
    }
    /// The piece that each thread searches, NoPiece for none.
    std::unique_ptr<std::atomic<std::uint32_t>[]> current;
    unsigned threadCount = 0;

    std::uint32_t pieceCount() const {
        return static_cast<std::uint32_t>(pieces.size() / pieceDepth);
    }

    std::uint32_t firstBusyPiece() const { return firstBusyPieceFrom(0); }
    /// The first piece from `from` on that a thread searches, NoPiece for none.
    std::uint32_t firstBusyPieceFrom(std::uint32_t from) const {
        std::uint32_t first = NoPiece;
        for (unsigned i = 0; i < threadCount; ++i) {
            const std::uint32_t piece = current[i].load();
            if (piece >= from)
                first = std::min(first, piece);
        }
        return first;
    }

    /// Searches from p, which is a copy of the root, to its end; false once every thread is to
    /// stop. A report still asked for is printed on the way out.
    bool searchOnce(Position& p) {
        SearchContext& x = *p.context;
        x.depth = 0;
        x.keyReady = false;
        x.solutionCount = 0;
        const bool found = searchFrom(p);
        table->clearPath(x.threadIndex);
        if (found)
            takeSolution(x);
        return crewProgressCheck(p);
    }
    std::uint32_t basePushes = 0;
    std::uint32_t basePruned = 0;
    SharedStateTable* table = nullptr;
    SearchContext* rootContext = nullptr;
    bool quit = false; ///< written and read by the calling thread only
    std::mutex resultLock;
    bool solved = false;
    std::exception_ptr failure;

    /// While the calling thread searches a limit alone on copy 0: the push count at which it
    /// gives the limit up to the crew, whether it did, and the line of play it was on then,
    /// whose states were stored but not searched to their ends.
    bool alone = false;
    std::uint32_t aloneEnd = 0;
    bool outgrown = false;
    std::vector<PushRecord> outgrownLine;
    std::function<void()> pollWhenDue;

    /// Hands the solution of x to the root, unless another thread's came first, and stops
    /// every thread.
    void takeSolution(const SearchContext& x) {
        {
            std::lock_guard<std::mutex> hold(resultLock);
            if (!solved) {
                solved = true;
                SearchContext& rx = *rootContext;
                std::copy_n(x.pushHistory.begin(), x.solutionLength, rx.pushHistory.begin());
                rx.solutionLength = x.solutionLength;
                ++rx.solutionCount;
            }
        }
        signal.fetch_or(Stop);
        wakeIdle();
    }

    SearchCounts totals() const {
        SearchCounts c{basePushes, table->capacity(), table->size(), basePruned};
        for (unsigned i = 0; i < threadCount; ++i) {
            c.pushes += counts[i].pushes.load(Relaxed);
            c.pruned += counts[i].pruned.load(Relaxed);
        }
        return c;
    }
};

bool splitHere(Position& p) {
    SearchContext& x = *p.context;
    SearchCrew& crew = *x.crew;
    crew.pieces.insert(crew.pieces.end(), x.pushHistory.begin(), x.pushHistory.begin() + x.depth);
    return false;
}

bool crewSearchChildren(Position& p, unsigned lastToken, int lastDirection) {
    SearchContext& x = *p.context;
    SharedStateTable& table = *x.sharedStates;
    const unsigned t = x.threadIndex;
    std::vector<std::uint16_t>& deferred = table.deferredOf(t);
    const std::size_t mark = deferred.size();
    table.setDeferring(t, x.depth, true);
    bool found = searchChildren(p, lastToken, lastDirection);
    table.setDeferring(t, x.depth, false);
    // The second time round, what was searched meanwhile is cut, and what another thread is
    // still searching is searched with it. The deeper states' lists come and go beyond ours.
    for (std::size_t i = mark; !found && i < deferred.size(); ++i) {
        const unsigned push = deferred[i];
        found = tryPush(p, push / 4, static_cast<int>(push % 4));
    }
    deferred.resize(mark);
    return found;
}

bool crewProgressCheck(Position& p) {
    SearchContext& x = *p.context;
    SearchCrew& crew = *x.crew;
    SearchCrew::Counts& mine = crew.counts[x.threadIndex];
    mine.pushes.store(x.pushCount, Relaxed);
    mine.pruned.store(x.prunedCount, Relaxed);
    // At the root, after its last push, a limit searched alone has been searched to its end.
    if (crew.alone && x.depth > 0) [[unlikely]] {
        if (static_cast<std::int32_t>(x.pushCount - crew.aloneEnd) >= 0) {
            if (!crew.outgrown) {
                crew.outgrown = true;
                // The push just made reached a state not stored yet.
                crew.outgrownLine.assign(x.pushHistory.begin(),
                                         x.pushHistory.begin() + (x.depth - 1));
            }
            return false;
        }
        if ((x.pushCount & AloneClockMask) == 0)
            crew.pollWhenDue();
    }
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
            printStatistics(p, crew.totals());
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
    x.fillTableRows();
    table =
        std::make_unique<SharedStateTable>(x.ntokens, threads, x.stateCapacity, x.overflowCount);
    crew = std::make_unique<SearchCrew>();
    crew->counts = std::make_unique<SearchCrew::Counts[]>(threads);
    crew->current = std::make_unique<std::atomic<std::uint32_t>[]>(threads);
    crew->threadCount = threads;
    for (unsigned t = 0; t < threads; ++t)
        crew->current[t].store(NoPiece);
    crew->table = table.get();
    crew->rootContext = &x;
    crew->basePushes = x.pushCount;
    crew->basePruned = x.prunedCount;
    crew->pollWhenDue = [this] { pollWhenDue(); };
    lastPollTime = std::chrono::steady_clock::now();
    for (unsigned t = 0; t < threads; ++t) {
        copies.push_back(std::make_unique<Position>(r, x.ntokens, true));
        SearchContext& c = *copies.back()->context;
        c.sharedStates = table.get();
        c.threadIndex = t;
        c.roomBound = x.roomBound;
        c.crew = crew.get();
        c.depthLimit = depthLimit;
        c.pushCount = 0;
        c.prunedCount = 0;
        c.progressEnabled = true;
        if (x.exactAssignment != nullptr)
            c.exactAssignment = std::make_unique<ExactAssignment>(c);
        c.tunnelMask = x.tunnelMask;
        if (x.corrals != nullptr)
            c.corrals = std::make_unique<CorralAnalysis>(c, x.corrals->cacheBytes() / threads);
    }
    if (x.corrals != nullptr)
        corralBase = x.corrals->counts;
    // The root's statistics line counts the shared records.
    x.sharedStates = table.get();
}

void ParallelSearch::searchAsThread(unsigned t) {
    Position& p = *copies[t];
    SearchContext& x = *p.context;
    SearchCrew& c = *crew;
    const std::uint32_t depth = c.pieceDepth;
    // Above the pieces nothing is stored: every thread may walk down to any of them.
    x.claimDepth = depth;
    try {
        for (;;) {
            // Between two searches too, so that a report asked for with the stop is printed.
            if (!crewProgressCheck(p))
                break;
            // The threads keep to the order of a single search, which matters when the limit
            // has a solution: a thread that would get too far ahead of the first piece still
            // searched helps there instead.
            std::uint32_t next = c.nextPiece.load();
            if (next < c.pieceCount() && next - std::min(c.firstBusyPiece(), next) < LookAhead) {
                next = c.nextPiece.fetch_add(1);
                if (next < c.pieceCount()) {
                    c.current[t].store(next);
                    x.forcedPath = c.pieces.data() + std::size_t{next} * depth;
                    x.forcedDepth = depth;
                    const bool goOn = c.searchOnce(p);
                    x.forcedDepth = 0;
                    c.current[t].store(NoPiece);
                    c.wakeIdle();
                    if (!goOn)
                        break;
                    continue;
                }
            }
            if (next >= c.pieceCount() && c.firstBusyPiece() == NoPiece)
                break;
            // Helps within the pieces being searched, the first one first: a helper that
            // walked on from the root beyond them would run ahead of the order of one thread.
            const std::uint32_t seen = c.eventCount();
            bool goOn = true;
            bool helped = false;
            for (std::uint32_t after = 0; goOn && !helped;) {
                const std::uint32_t piece = c.firstBusyPieceFrom(after);
                if (piece == NoPiece)
                    break;
                after = piece + 1;
                const std::uint32_t before = x.pushCount;
                table->setHelping(t, true);
                x.forcedPath = c.pieces.data() + std::size_t{piece} * depth;
                x.forcedDepth = depth;
                goOn = c.searchOnce(p);
                x.forcedDepth = 0;
                table->setHelping(t, false);
                helped = x.pushCount - before >= IdlePassPushes;
            }
            if (!goOn)
                break;
            if (!helped) {
                std::unique_lock<std::mutex> hold(c.idleLock);
                c.idle.wait_for(hold, IdleWait, [&] { return c.events != seen; });
            }
        }
        if (afterThreadSearch)
            afterThreadSearch(p);
    } catch (...) {
        std::lock_guard<std::mutex> hold(c.resultLock);
        if (!c.failure)
            c.failure = std::current_exception();
        c.signal.fetch_or(SearchCrew::Stop);
    }
    c.current[t].store(NoPiece);
    c.wakeIdle();
    x.forcedDepth = 0;
    x.claimDepth = 0;
    table->clearPath(t);
    table->setHelping(t, false);
    c.counts[t].pushes.store(x.pushCount, Relaxed);
    c.counts[t].pruned.store(x.prunedCount, Relaxed);
}

bool ParallelSearch::searchAlone(unsigned limit) {
    SearchCrew& c = *crew;
    Position& p = *copies[0];
    SearchContext& x = *p.context;
    c.alone = true;
    c.outgrown = false;
    c.aloneEnd = x.pushCount + alonePushes;
    c.searchOnce(p);
    c.alone = false;
    if (!c.outgrown || c.solved || c.quit)
        return true;
    // The states of the line it was on are stored as searched in this limit: the crew would
    // cut them. Met again with the same pushes in another limit they are searched again, so
    // they are stored once more as if from the next limit, on the same line without a search
    // below; the crew stores them afresh as it comes by.
    const auto depth = static_cast<std::uint32_t>(c.outgrownLine.size());
    if (depth > 0) {
        x.pushLimit = limit + 1;
        x.forcedPath = c.outgrownLine.data();
        x.forcedDepth = depth;
        x.splitDepth = depth;
        x.depth = 0;
        x.keyReady = false;
        x.solutionCount = 0;
        searchFrom(p);
        table->clearPath(0);
        c.pieces.clear();
        x.pushLimit = limit;
        x.forcedDepth = 0;
        x.splitDepth = UINT32_MAX;
    }
    return false;
}

bool ParallelSearch::cutIntoPieces(unsigned limit) {
    SearchCrew& c = *crew;
    Position& p = *copies[0];
    SearchContext& x = *p.context;
    const std::uint32_t wanted = threads * PiecesPerThread;
    const std::uint32_t start = x.pushCount;
    bool found = false;
    for (std::uint32_t depth = 1;; ++depth) {
        c.pieces.clear();
        c.pieceDepth = depth;
        x.splitDepth = depth;
        x.claimDepth = depth + 1;
        x.depth = 0;
        x.keyReady = false;
        x.solutionCount = 0;
        found = searchFrom(p);
        table->clearPath(0);
        if (found || c.pieceCount() >= wanted || c.pieceCount() == 0 || depth >= limit ||
            x.pushCount - start >= CuttingPushes)
            break;
    }
    x.splitDepth = UINT32_MAX;
    x.claimDepth = 0;
    c.nextPiece.store(0);
    table->setFollowDepth(c.pieceDepth + FollowBelowPieces);
    if (found)
        c.takeSolution(x);
    return found;
}

void ParallelSearch::pollWhenDue() {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastPollTime < std::chrono::milliseconds(PollMillis))
        return;
    lastPollTime = now;
    poll();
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
        c.wakeIdle();
        return;
    }
    // A report once the total has passed a multiple of the interval since the last poll. The
    // total counts modulo 2^32, as one thread's count does: one below the last has passed 0.
    const std::uint32_t pushes = c.totals().pushes;
    const std::uint32_t interval = x.progressInterval;
    if (interval > 1 && (pushes < lastPolled || pushes / interval != lastPolled / interval))
        c.signal.fetch_or(SearchCrew::Report);
    lastPolled = pushes;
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
    // A report asked for in the last limit and not printed yet is printed in this one.
    c.signal.fetch_and(~SearchCrew::Stop);
    c.quit = false;
    lastPolled = c.totals().pushes;
    for (auto& copy : copies)
        copy->context->pushLimit = limit;
    c.solved = false;
    // A limit searched alone still serves the keyboard and the reports.
    pollWhenDue();
    if (alonePushes > 0 && searchAlone(limit))
        ++rounds.alone;
    else if (!c.quit && !cutIntoPieces(limit) && c.pieceCount() != 0) {
        ++rounds.crew;
        const unsigned ran = platform::runThreadsPolling(
            stackBytes, threads, [this](unsigned t) { searchAsThread(t); }, PollMillis,
            [this] { poll(); });
        // No thread could be made: the calling thread searches the pieces alone.
        if (ran == 0)
            searchAsThread(0);
    }
    std::uint64_t pushes = c.basePushes;
    std::uint64_t pruned = c.basePruned;
    for (auto& copy : copies) {
        pushes += copy->context->pushCount;
        pruned += copy->context->prunedCount;
    }
    x.pushCount = static_cast<std::uint32_t>(pushes);
    x.prunedCount = static_cast<std::uint32_t>(pruned);
    if (x.corrals != nullptr) {
        CorralCounts total = corralBase;
        for (auto& copy : copies)
            total += copy->context->corrals->counts;
        x.corrals->counts = total;
    }
    x.stateCapacity = table->capacity();
    x.overflowCount = table->overflows();
    // A solution that one thread found stands even where another failed meanwhile: the
    // limits below were searched to their ends, so it has the fewest pushes all the same.
    if (c.failure && !c.solved)
        std::rethrow_exception(c.failure);
    if (c.quit)
        x.requestQuit();
    if (x.quitRequested())
        return ResultAborted;
    return c.solved ? ResultOk : ResultNoSolution;
}

void ParallelSearch::runOnCopies(Position& r, const std::function<void(unsigned, Position&)>& body,
                                 const std::function<void()>& poll) {
    if (root == nullptr)
        start(r);
    const unsigned ran = platform::runThreadsPolling(
        stackBytes, threads, [&](unsigned t) { body(t, *copies[t]); }, PollMillis, poll);
    if (ran == 0)
        body(0, *copies[0]);
}

void ParallelSearch::releaseStates(Position& r) {
    for (auto& copy : copies)
        copy->context->sharedStates = nullptr;
    r.context->sharedStates = nullptr;
    table.reset();
}

} // namespace kravix
