// The search of one puzzle by several threads (Threads above 1 in Kravix.ini). The calling
// thread searches every push limit alone first, as one thread would: a limit whose tree is a
// few thousand pushes is done before a round of the threads could have started. One that grows
// beyond that is handed over to all of them, the states of the line the calling thread was on
// stored again as if from the next limit, so that the threads search them to their ends.
// Such a limit is cut into pieces: the calling thread walks the tree down to the shallowest depth
// that has a few pieces per thread and keeps the lines that lead there, in the order in which a
// single search meets them. The threads, each with a copy of the root and a context of its own,
// take the pieces in that order over one SharedStateTable, and none runs more than a couple of
// pieces ahead of the first one still searched: when the limit has a solution, a single search
// would have searched only what lies before it. A thread with no piece to take helps another:
// it walks down into the pieces being searched, the first one first, cuts what has been
// searched, and takes over a part of a piece that its owner has not reached yet; once it has
// a part of its own, it leaves what another thread is searching for after the rest, so that
// helpers side by side do not follow each other into it. An iteration ends when a thread finds a
// solution or when every thread has searched to its end; no limit is given up before that, so the
// solution still has the fewest pushes. The keyboard and the periodic reports are served by the
// calling thread: any thread prints a report it asks for.
#pragma once

#include "tables/corral.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace kravix {

class Position;
class SharedStateTable;
struct SearchCrew;

class ParallelSearch {
public:
    explicit ParallelSearch(unsigned threads);
    ~ParallelSearch();
    ParallelSearch(const ParallelSearch&) = delete;
    ParallelSearch& operator=(const ParallelSearch&) = delete;

    unsigned threadCount() const { return threads; }

    /// Called by each thread with its copy of the root once it has done its part of a limit,
    /// where a failure of the thread is caught: a seam for tests that make a thread fail.
    std::function<void(Position&)> afterThreadSearch;

    /// A limit is searched first by the calling thread alone, as one thread would, for up to
    /// this many pushes: a limit whose tree is that small is done without a round of the
    /// threads, whose start and end would cost more. 0 gives every limit to the crew.
    std::uint32_t alonePushes = DefaultAlonePushes;
    static constexpr std::uint32_t DefaultAlonePushes = 2000;
    /// The limits settled by the calling thread alone, and the rounds of the threads.
    struct Rounds {
        std::uint32_t alone = 0;
        std::uint32_t crew = 0;
    };
    Rounds rounds;

    /// runIteration with all threads: 0 solved, 1 no solution, 13 aborted. The first call
    /// makes the threads' copies of the root, so it comes after the dead-end analysis. The
    /// root's context receives the solution and the totals of all threads' counters.
    int runIteration(Position& root, unsigned limit);

    /// Runs body(t, copy) on each thread t with its copy of the root, while the calling thread
    /// calls `poll` every few milliseconds; with no thread to be had, the calling thread runs
    /// body(0, copy) alone. For a search after the push limits (the move phase).
    void runOnCopies(Position& root, const std::function<void(unsigned, Position&)>& body,
                     const std::function<void()>& poll);
    /// Thread t's copy of the root, made first if need be.
    Position& copyOf(Position& root, unsigned t) {
        if (this->root == nullptr)
            start(root);
        return *copies[t];
    }
    /// Frees the table of stored states once the push limits are done with it.
    void releaseStates(Position& root);

private:
    void start(Position& root);
    /// Searches the limit alone, up to alonePushes pushes; true when that settled it: it was
    /// searched to its end, solved or stopped.
    bool searchAlone(unsigned limit);
    /// Cuts the limit's tree into pieces for the threads; true when a solution came first.
    bool cutIntoPieces(unsigned limit);
    void searchAsThread(unsigned t);
    void poll();
    /// poll, once PollMillis have passed since the last one.
    void pollWhenDue();

    const unsigned threads;
    Position* root = nullptr;
    std::unique_ptr<SharedStateTable> table;
    std::unique_ptr<SearchCrew> crew;
    std::vector<std::unique_ptr<Position>> copies;
    std::size_t stackBytes = 0;
    std::uint32_t lastPolled = 0; ///< the threads' total of pushes at the last poll
    std::chrono::steady_clock::time_point lastPollTime;
    /// The corral counts of the root before the threads' copies were made, with CorralPruning.
    CorralCounts corralBase;
};

/// Where a parallel search cuts its tree into pieces: keeps the line to p as the next piece
/// and answers false, as a search that found nothing below p.
bool splitHere(Position& p);

/// searchChildren for a helping thread of a parallel search: the children that another thread
/// is searching come after all the others. By then that thread may have searched them to
/// their ends; a helper that followed it into them at once would push their children again
/// only to meet what it has searched already.
bool crewSearchChildren(Position& p, unsigned lastToken, int lastDirection);

/// The progress check of a thread of a parallel search: publishes its counters, prints a
/// report that was asked for, and answers false once the search is to stop.
bool crewProgressCheck(Position& p);

} // namespace kravix
