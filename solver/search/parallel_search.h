// The search of one puzzle by several threads (Threads above 1 in Kravix.ini). Every push limit
// is searched by all of them at once, each from a copy of the root with a context of its own,
// over one SharedStateTable: a state that one thread has stored is cut by the others, so they
// spread over the tree by themselves, and one that has finished its part helps another with
// the states it is still searching from. An iteration ends when a thread finds a solution or
// when every thread has searched to its end; no limit is given up before that, so the solution
// still has the fewest pushes. The keyboard and the periodic reports are served by the
// calling thread, which searches nothing: any thread prints a report it asks for.
#pragma once

#include <cstdint>
#include <exception>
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

    /// runIteration with all threads: 0 solved, 1 no solution, 13 aborted. The first call
    /// makes the threads' copies of the root, so it comes after the dead-end analysis. The
    /// root's context receives the solution and the totals of all threads' counters.
    int runIteration(Position& root, unsigned limit);

private:
    void start(Position& root);
    void searchAsThread(unsigned t);
    void poll();

    const unsigned threads;
    Position* root = nullptr;
    std::unique_ptr<SharedStateTable> table;
    std::unique_ptr<SearchCrew> crew;
    std::vector<std::unique_ptr<Position>> copies;
    std::size_t stackBytes = 0;
    std::uint32_t basePushes = 0;
    std::uint32_t basePruned = 0;
    std::uint32_t nextReport = 0;
};

/// The progress check of a thread of a parallel search: publishes its counters, prints a
/// report that was asked for, and answers false once the search is to stop.
bool crewProgressCheck(Position& p);

} // namespace kravix
