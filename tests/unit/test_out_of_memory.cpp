// Running out of memory and out of stack. A failed allocation anywhere in a puzzle's work, and a
// search that would go deeper than its depth limit, end that puzzle with one error line and
// result 3. The platform finds smaller stacks when the large one is refused, and every search
// stays within the depth limit of the smallest.
#include "puzzle_fixture.h"
#include "support/mazes.h"

#include "driver/parameters.h"
#include "driver/puzzle_driver.h"
#include "platform/keyboard.h"
#include "platform/platform.h"
#include "search/push_search.h"
#include "search/search_variants.h"
#include "support/scripted_keyboard.h"
#include "tables/state_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <streambuf>
#include <string>

#include <unistd.h>

// ---- A global allocator that fails one allocation on request ----
//
// It replaces the program's operator new and delete. Unarmed it is malloc and free; armed with
// n it fails the n-th allocation from then on, once, as an exhausted memory would, and the
// unwinding search then frees enough for the rest to succeed.

namespace {
std::atomic<long> allocationsToFailure{0}; ///< 0: none is to fail
std::atomic<unsigned long> allocationCount{0};

void* allocate(std::size_t size) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (allocationsToFailure.load(std::memory_order_relaxed) > 0 &&
        allocationsToFailure.fetch_sub(1, std::memory_order_relaxed) == 1)
        throw std::bad_alloc();
    if (void* memory = std::malloc(size != 0 ? size : 1))
        return memory;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}

namespace kravix {
namespace {

using support::ScriptedKeyboard;

/// A console whose room is allocated before the puzzle starts, so that writing to it never
/// needs memory: what the solver prints survives an allocation failure around it.
class FixedBuffer final : public std::streambuf {
public:
    explicit FixedBuffer(std::size_t capacity) : room(capacity, '\0') {
        setp(room.data(), room.data() + room.size());
    }
    std::string text() const { return std::string(pbase(), pptr()); }

private:
    std::string room;
};

/// Sets an environment variable for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name(name) { set(value.c_str()); }
    ~ScopedVariable() { set(nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void set(const char* value) {
#ifdef _WIN32
        _putenv_s(name, value != nullptr ? value : "");
#else
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
#endif
    }
    const char* name;
};

/// The text of a file written as a text file: on Windows its CR LF line ends become LF.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The text up to the "Time elapsed: " line, which differs from run to run.
std::string untimed(const std::string& text) {
    return text.substr(0, text.find("Time elapsed: "));
}

struct Captured {
    int result;
    bool failed; ///< the armed allocation failed
    std::string console;
    std::string log;
};

/// Solves one puzzle with the `failAt`-th allocation failing (0: none), the console and the
/// run log captured.
Captured solveCaptured(const std::string& text, long failAt,
                       std::uint32_t depthLimit = NoDepthLimit) {
    // Tests run side by side, each in a process of its own.
    const std::filesystem::path logPath = std::filesystem::temp_directory_path() /
                                          ("kravix-oom-unit-" + std::to_string(getpid()) + ".log");
    std::filesystem::remove(logPath);
    const std::string logName = logPath.string();
    const std::string commandLine = "[Setup]\n";
    const RunSettings settings;
    ScriptedKeyboard keys;
    FixedBuffer screen(1 << 20);
    std::ostream console(&screen);
    int result;
    bool failed;
    {
        std::ofstream log(logName, std::ios::app);
        allocationsToFailure = failAt;
        result = solvePuzzle(text, settings, console, log, logName, commandLine, keys,
                             GeneralSettings(), 1, depthLimit);
        failed = failAt > 0 && allocationsToFailure == 0;
        allocationsToFailure = 0;
    }
    Captured captured{result, failed, screen.text(), readFile(logPath)};
    std::filesystem::remove(logPath);
    return captured;
}

/// Is `text`, less its last line `errorLine`, what the reference run printed up to some point?
/// A progress line that is redrawn in place is ended before the error line.
::testing::AssertionResult endsInOrder(const std::string& text, const std::string& reference,
                                       const std::string& errorLine) {
    if (text.size() < errorLine.size() ||
        text.compare(text.size() - errorLine.size(), errorLine.size(), errorLine) != 0)
        return ::testing::AssertionFailure() << "no error line at the end:\n" << text;
    std::string before = text.substr(0, text.size() - errorLine.size());
    if (reference.compare(0, before.size(), before) == 0)
        return ::testing::AssertionSuccess();
    if (!before.empty() && before.back() == '\n') {
        before.pop_back();
        if (reference.compare(0, before.size(), before) == 0 &&
            reference.compare(before.size(), 1, "\r") == 0)
            return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "what came before the error is not what the puzzle "
                                            "printed without it:\n"
                                         << text;
}

// Four tokens: the dead-end analysis of two and three tokens, four push limits, a solution.
// The rows as the run hands them to the driver: the outside turned into walls.
const std::string Microban53 = "#######\n"
                               "##. .##\n"
                               "# * * #\n"
                               "#  #  #\n"
                               "# $ $ #\n"
                               "## @ ##\n"
                               "#######\n"
                               "[Setup]\nLabel=Microban 53\n";

TEST(OutOfMemory, EveryFailedAllocationEndsThePuzzleInOrder) {
    // The second run counts: the first one grows what the searches keep from puzzle to puzzle.
    solveCaptured(Microban53, 0);
    allocationCount = 0;
    const Captured reference = solveCaptured(Microban53, 0);
    const unsigned long total = allocationCount;
    ASSERT_EQ(reference.result, 0);
    ASSERT_NE(reference.console.find("*** SOLVED ***"), std::string::npos) << reference.console;
    ASSERT_NE(reference.console.find("3-token: 10 found"), std::string::npos) << reference.console;

    const std::string errorLine =
        "Error: Insufficient memory for this puzzle [AvailableMemoryMBytes: 128]\n";
    // The parameters, the layout, the start position, the tables, the dead-end analysis, the
    // state tables, the search and the solution's output: each of the first thousand
    // allocations, then every third one (all of them take the sanitizers half a minute).
    unsigned long tried = 0;
    for (unsigned long at = 1; at <= total; at += at < 1000 ? 1 : 3) {
        SCOPED_TRACE("allocation " + std::to_string(at) + " of " + std::to_string(total));
        const Captured run = solveCaptured(Microban53, static_cast<long>(at));
        if (!run.failed) {
            // The run needed fewer allocations than the reference: nothing failed.
            EXPECT_EQ(run.result, 0);
            EXPECT_EQ(untimed(run.console), untimed(reference.console));
            continue;
        }
        ++tried;
        ASSERT_EQ(run.result, 3) << run.console;
        ASSERT_TRUE(endsInOrder(run.console, reference.console, errorLine));
        ASSERT_TRUE(endsInOrder(run.log, reference.log, errorLine));
    }
    EXPECT_GT(tried, total / 3);
}

TEST(OutOfMemory, TheRunGoesOnWithTheNextPuzzle) {
    // The failure leaves nothing behind: the same puzzle solves in full right after. The
    // allocation that fails lies halfway through the run.
    solveCaptured(Microban53, 0);
    allocationCount = 0;
    solveCaptured(Microban53, 0);
    const Captured failed = solveCaptured(Microban53, static_cast<long>(allocationCount / 2));
    ASSERT_TRUE(failed.failed);
    EXPECT_EQ(failed.result, 3);
    const Captured next = solveCaptured(Microban53, 0);
    EXPECT_EQ(next.result, 0);
    EXPECT_NE(next.console.find("*** SOLVED ***"), std::string::npos) << next.console;
}

// ---- The depth limit ----

/// A lone token `pushes` cells from its home along a corridor.
std::string corridor(unsigned pushes) {
    const std::string wall(pushes + 4, '#');
    return wall + "\n#@$" + std::string(pushes - 1, ' ') + ".#\n" + wall + "\n";
}

TEST(SearchDepth, APushBeyondTheDepthLimitStopsTheSearch) {
    for (std::uint32_t depthLimit : {9u, 10u}) {
        SCOPED_TRACE(depthLimit);
        test::PuzzleFixture f(corridor(10));
        ASSERT_EQ(f.result, 0);
        f.context().depthLimit = depthLimit;
        f.context().prepareSearch(true, false);
        if (depthLimit < 10) {
            EXPECT_THROW(runIteration(f.root(), 10), SearchTooDeep);
            EXPECT_EQ(f.context().depth, depthLimit);
        } else {
            EXPECT_EQ(runIteration(f.root(), 10), ResultOk);
        }
    }
}

TEST(SearchDepth, TheSolvabilitySearchStopsAtTheDepthLimitToo) {
    for (std::uint32_t depthLimit : {9u, 10u}) {
        SCOPED_TRACE(depthLimit);
        test::PuzzleFixture f(corridor(10));
        ASSERT_EQ(f.result, 0);
        f.context().depthLimit = depthLimit;
        Position s(f.root(), 1, true);
        EXPECT_EQ(s.context->depthLimit, depthLimit);
        StateTable solvable(1);
        s.context->solvableStates = &solvable;
        s.context->prepareSearch(true, false);
        if (depthLimit < 10)
            EXPECT_THROW(solvableAfterForcedPush(s, 100, 0, 2), SearchTooDeep);
        else
            EXPECT_TRUE(solvableAfterForcedPush(s, 100, 0, 2));
    }
}

TEST(SearchDepth, ASearchBeyondTheDepthLimitEndsThePuzzleInOrder) {
    const std::string puzzle = corridor(10) + "[Setup]\nLabel=Corridor\n";
    const Captured stopped = solveCaptured(puzzle, 0, 9);
    EXPECT_EQ(stopped.result, 3);
    const std::string errorLine =
        "Error: Insufficient memory for this puzzle [search depth limit: 9]\n";
    const Captured solved = solveCaptured(puzzle, 0, 10);
    EXPECT_EQ(solved.result, 0);
    EXPECT_NE(solved.console.find("*** SOLVED ***"), std::string::npos) << solved.console;
    EXPECT_TRUE(endsInOrder(stopped.console, solved.console, errorLine));
    EXPECT_TRUE(endsInOrder(stopped.log, solved.log, errorLine));
}

TEST(SearchDepth, SafeDepthLeavesRoomBesideTheSearch) {
    EXPECT_EQ(safeSearchDepth(0), 0u);
    EXPECT_EQ(safeSearchDepth(StackBytesBesideSearch), 0u);
    EXPECT_EQ(safeSearchDepth(StackBytesBesideSearch + StackBytesPerPush - 1), 0u);
    EXPECT_EQ(safeSearchDepth(StackBytesBesideSearch + 3 * StackBytesPerPush), 3u);
    // The stack that the program asks for holds the deepest search of either build.
    EXPECT_GT(safeSearchDepth(std::size_t{1} << 29), static_cast<std::uint32_t>(PushMaximum));
}

// ---- Smaller stacks ----

TEST(Platform, RunWithStackGrantsTheReservationAskedFor) {
    platform::StackGrant seen{};
    EXPECT_EQ(platform::runWithStack(std::size_t{1} << 30,
                                     [&](const platform::StackGrant& grant) {
                                         seen = grant;
                                         return 5;
                                     }),
              5);
    EXPECT_FALSE(seen.reduced);
    EXPECT_EQ(seen.reservedBytes, std::size_t{1} << 30);
    EXPECT_GT(seen.usableBytes, std::size_t{1} << 29);
    EXPECT_LE(seen.usableBytes, seen.reservedBytes);
}

TEST(Platform, RunWithStackTriesSmallerStacksWhenRefused) {
    // Only reservations up to 3 MB are granted: the halvings of 1 GB reach 2 MB.
    ScopedVariable hook("KRAVIX_TEST_STACK_LIMIT", std::to_string(3u << 20));
    platform::StackGrant seen{};
    EXPECT_EQ(platform::runWithStack(std::size_t{1} << 30,
                                     [&](const platform::StackGrant& grant) {
                                         seen = grant;
                                         return 6;
                                     }),
              6);
    EXPECT_TRUE(seen.reduced);
    EXPECT_EQ(seen.reservedBytes, std::size_t{2} << 20);
    EXPECT_GT(seen.usableBytes, std::size_t{1} << 20);
    EXPECT_LE(seen.usableBytes, seen.reservedBytes);
}

TEST(Platform, RunWithStackUsesTheCallersStackWhenNoThreadCanBeMade) {
    ScopedVariable hook("KRAVIX_TEST_STACK_LIMIT", "0");
    platform::StackGrant seen{};
    int calls = 0;
    EXPECT_EQ(platform::runWithStack(std::size_t{1} << 30,
                                     [&](const platform::StackGrant& grant) {
                                         seen = grant;
                                         ++calls;
                                         return 7;
                                     }),
              7);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(seen.reduced);
    EXPECT_GT(seen.usableBytes, 0u);
    EXPECT_LE(seen.usableBytes, seen.reservedBytes);
}

TEST(SearchDepth, TheSmallStackHoldsEverySearchUpToItsDepthLimit) {
    if (sizeof(Cell) == 1)
        GTEST_SKIP() << "no 8-bit maze holds a search deeper than 254 pushes, and no stack that "
                        "the platform takes is that small";
    // On 2 MB both searches go as deep as the limit lets them and stop there; frames larger
    // than StackBytesPerPush would overflow the stack first.
    ScopedVariable hook("KRAVIX_TEST_STACK_LIMIT", std::to_string(2u << 20));
    // 31 corridors: the most that 127 rows hold.
    const std::uint32_t pushes = support::serpentinePushes(31);
    const std::string grid = support::serpentine(31);
    std::uint32_t limit = 0, mainDepth = 0, boundedDepth = 0;
    bool mainStopped = false, boundedStopped = false;
    platform::runWithStack(std::size_t{1} << 30, [&](const platform::StackGrant& grant) {
        limit = safeSearchDepth(grant.usableBytes);
        test::PuzzleFixture f(grid);
        if (f.result != 0)
            return 1;
        f.context().depthLimit = limit;
        f.context().prepareSearch(true, false);
        try {
            runIteration(f.root(), pushes);
        } catch (const SearchTooDeep&) {
            mainStopped = true;
            mainDepth = f.context().depth;
        }
        Position s(f.root(), 1, true);
        StateTable solvable(1);
        s.context->solvableStates = &solvable;
        s.context->prepareSearch(true, false);
        try {
            solvableAfterForcedPush(s, PushMaximum, 0, 2);
        } catch (const SearchTooDeep&) {
            boundedStopped = true;
            boundedDepth = s.context->depth;
        }
        return 0;
    });
    ASSERT_GT(limit, 100u);
    ASSERT_LT(limit, pushes);
    EXPECT_TRUE(mainStopped);
    EXPECT_EQ(mainDepth, limit);
    EXPECT_TRUE(boundedStopped);
    EXPECT_EQ(boundedDepth, limit);
}

} // namespace
} // namespace kravix
