/*
 * Solves one board held in memory and writes its moves as text into the caller's buffer.
 * solveBoard clears the buffer, calls solveInto and turns exceptions into results; solveInto
 * checks the request, walls off the outside, scans the layout and runs searchBoard on a search
 * thread while a poll watches for a stop. The poll and the search share one StopKeys: the poll
 * sets its flag, the search sees that as a key press, and the push count comes back through the
 * same object. The verdict travels in a SearchOutcome, read after runWithStackPolling returns.
 * readBoardSettings stands apart and reads the settings that a request carries.
 */
#include "driver/board_solve.h"

#include "driver/ini_reader.h"
#include "driver/parameters.h"
#include "driver/puzzle_driver.h"
#include "output/move_rebuild.h"
#include "platform/keyboard.h"
#include "platform/platform.h"
#include "report/reporter.h"
#include "search/move_search.h"
#include "search/parallel_search.h"
#include "tables/corral.h"
#include "tables/exact_assignment.h"
#include "tables/group_bound.h"
#include "tables/maze_model.h"
#include "tables/position.h"
#include "tables/room_bound.h"
#include "tables/search_context.h"
#include "tables/tunnels.h"
#include "text/layout_scan.h"
#include "text/puzzle_layout.h"
#include "types.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace kravix {

namespace {

// This entry and the next serve both readBoardSettings, for name and range, and validSettings, for
// the range. Zero is valid in both: 0 threads takes the number of available processors, 0 seconds
// sets no limit.
constexpr ParameterEntry ThreadsEntry = {"Threads", ParameterKind::Number, 0, ThreadsMaximum};
constexpr ParameterEntry TimeLimitEntry = {"PuzzleSeconds", ParameterKind::Number, 0,
                                           TimeLimitMaximum};

bool isPusherCharacter(char c) {
    return c == '@' || c == '+' || c == 'p' || c == 'P';
}

/// The board as grid rows, each ended by a line feed, with the floor outside the level turned
/// into wall (see solveBoard).
std::string wallOffOutside(std::uint32_t width, std::uint32_t height, const char* board) {
    // Width and height must not be zero here: height - 1 would wrap and i / width would divide by
    // zero. The board is copied by count, so it needs no terminating NUL.
    const std::size_t cells = static_cast<std::size_t>(width) * height;
    std::string grid(board, cells);
    // The value cells means no pusher yet. The index is used just when exactly one pusher was
    // found, so a later pusher overwriting it does no harm.
    std::size_t pusher = cells;
    unsigned pushers = 0;
    for (std::size_t i = 0; i < cells; ++i) {
        if (isPusherCharacter(grid[i])) {
            pusher = i;
            ++pushers;
        }
    }
    // Flooded cells: from the pusher over every cell but walls, or from the floor on the edge
    // over floor.
    std::vector<std::uint8_t> flooded(cells, 0);
    std::vector<std::size_t> stack;
    auto enter = [&](std::size_t i) {
        // With one pusher the flood marks the inside and passes over everything but walls, tokens
        // included. With none or several there is no sure inside, so it marks the outside instead
        // and stops at whatever is not floor.
        const bool passable = pushers == 1 ? !isWallCharacter(grid[i]) : isFloorCharacter(grid[i]);
        if (!flooded[i] && passable) {
            // Marked when pushed, not when popped, so a cell enters the stack at most once and the
            // loop ends. The corners, entered twice from the edge loops, rely on this too.
            flooded[i] = 1;
            stack.push_back(i);
        }
    };
    if (pushers == 1) {
        enter(pusher);
    } else {
        for (std::uint32_t c = 0; c < width; ++c) {
            enter(c);
            enter(static_cast<std::size_t>(height - 1) * width + c);
        }
        for (std::uint32_t r = 0; r < height; ++r) {
            enter(static_cast<std::size_t>(r) * width);
            enter(static_cast<std::size_t>(r) * width + width - 1);
        }
    }
    while (!stack.empty()) {
        const std::size_t i = stack.back();
        stack.pop_back();
        const std::size_t r = i / width;
        const std::size_t c = i % width;
        // The column and row tests keep the flood from leaving the grid or jumping between rows:
        // at width 5, cell 5 starts row 1, and i - 1 would be cell 4 at the end of row 0.
        if (c > 0)
            enter(i - 1);
        if (c + 1 < width)
            enter(i + 1);
        if (r > 0)
            enter(i - width);
        if (r + 1 < height)
            enter(i + width);
    }
    std::string text;
    text.reserve(cells + height);
    for (std::size_t i = 0; i < cells; ++i) {
        // The meaning of a flooded cell flips with the kind of flood. Take the rows "#####",
        // "#@$.#" and "####" followed by a floor cell: the flood from cell 6 marks 6, 7 and 8, so
        // the floor at cell 14 becomes '#'. Other characters outside stay as they are.
        const bool outside = pushers == 1 ? !flooded[i] : flooded[i] != 0;
        text += outside && isFloorCharacter(grid[i]) ? '#' : grid[i];
        if ((i + 1) % width == 0)
            text += '\n';
    }
    return text;
}

/// The stop test reaches the search as Ctrl+Q, typed once, on the keyboard of its contexts:
/// the search then ends as the console's does when the user gives a puzzle up. It also keeps
/// the count of pushes past the wrap of the context's 32-bit T statistic.
class StopKeys final : public Keyboard {
public:
    // A query also brings the push count up to date, which is why the test is more than a read of
    // the flag. Relaxed order is enough, since the search acts on the flag alone and reads no
    // other data on the strength of it.
    bool keyWaiting() override {
        countPushes();
        return requested.load(std::memory_order_relaxed) && !delivered;
    }
    int readKey() override {
        if (!keyWaiting())
            return -1;
        // From here on keyWaiting answers false although requested stays set, so the key is not
        // typed again.
        delivered = true;
        return KeyCtrlQ;
    }
    /// Counts the pushes made by `context` until unwatch.
    void watch(const SearchContext& context) {
        main = &context;
        // Starting from the context's present count leaves out pushes made before watching.
        seen = context.pushCount;
    }
    /// Takes the last pushes into the count; before the context goes.
    void unwatch() {
        countPushes();
        main = nullptr;
    }
    std::uint64_t pushesMade() const { return total; }

    // The one atomic member, because the poll sets it while the search runs. The poll touches
    // nothing else here, and the total is read after the search has ended.
    std::atomic<bool> requested{false};

private:
    // The search asks for keys at least every 1000 pushes, far more often than T can wrap.
    void countPushes() {
        if (main == nullptr)
            return;
        // The difference is taken modulo 2^32, so a wrap between two calls does no harm: with seen
        // at 4294967290 and pushCount at 5 it adds 11.
        total += static_cast<std::uint32_t>(main->pushCount - seen);
        seen = main->pushCount;
    }

    bool delivered = false;
    const SearchContext* main = nullptr;
    std::uint32_t seen = 0;
    std::uint64_t total = 0;
};

bool withinRange(std::int32_t value, std::int32_t minimum, std::int32_t maximum) {
    return value >= minimum && value <= maximum;
}

// Holds a request filled in by code to the same ranges as one read from a settings file. The
// on/off settings have no range to check.
bool validSettings(const BoardSettings& s) {
    const auto& memory = ParameterTable[ParamAvailableMemoryMBytes];
    const auto& groups = ParameterTable[ParamDeadEndGroupSize];
    return withinRange(s.availableMemoryMBytes, memory.minimum, memory.maximum) &&
           withinRange(s.deadEndGroupSize, groups.minimum, groups.maximum) &&
           withinRange(s.puzzleSeconds, TimeLimitEntry.minimum, TimeLimitEntry.maximum) &&
           withinRange(s.threads, ThreadsEntry.minimum, ThreadsEntry.maximum);
}

std::string sizeText(std::uint32_t width, std::uint32_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

/// What the search thread finds out.
struct SearchOutcome {
    // Stays BoardFailed until a verdict is reached, so a search that ends without one is never
    // taken for a solution.
    int result = BoardFailed;
    std::string status;
    std::string moves;
    std::uint32_t pushes = 0;
    std::uint64_t statesStored = 0;
    CorralCounts corrals;
    // The initial value stands for no move phase: solveInto then adds neither of its two remarks
    // about moves to the status.
    int movesResult = ResultNoSolution; ///< of the move phase, when there was one
};

/// Builds the start position of the scanned text and searches it: the console's path from
/// the root position on. Runs on the search thread.
void searchBoard(const std::string& text, const PuzzleLayout& layout, unsigned threads,
                 const BoardSettings& settings, StopKeys& keys, SearchOutcome& outcome) {
    Position root(layout);
    SearchContext& x = *root.context;
    x.keyboard = &keys;
    keys.watch(x);
    // Destroyed before the root, on every way out.
    struct Unwatch {
        StopKeys& keys;
        ~Unwatch() { keys.unwatch(); }
    } unwatch{keys};
    // The text is read a second time: scanLayout has filled the layout from it, and this pass sets
    // up the position.
    std::istringstream buildText(text);
    const int built = buildStartPosition(root, buildText);
    if (built != ResultOk) {
        outcome.result = BoardInvalid;
        outcome.status = std::string("Invalid level: ") + resultText(built);
        return;
    }
    if (settings.strongBound) {
        enableStrongBound(root);
        enableRoomBound(root);
    }
    if (settings.groupBound)
        enableGroupBound(root);
    if (settings.tunnelMacros)
        enableTunnelMacros(root);
    if (settings.corralPruning)
        enableCorralPruning(root);
    // Stays null with one thread; the searches below are then handed a null pointer.
    std::unique_ptr<ParallelSearch> crew;
    if (threads > 1)
        crew = std::make_unique<ParallelSearch>(threads);
    // Tells whether the first push limit is no higher than the lower bound. A search that starts
    // above it, say at 40 with a bound of 36, may pass over a shorter solution, so its pushes
    // count as proved the fewest just when the solution length equals the bound.
    const bool fromTheBound = firstPushLimit(root, layout) <= rootBound(root);
    const int result = searchPushLimits(
        root, layout, [] {}, crew.get());
    // Taken ahead of the returns below, so that stopped and unsolved boards report their counts
    // too, and before the context goes with the root.
    outcome.statesStored = x.storedStates();
    if (x.corrals != nullptr)
        outcome.corrals = x.corrals->counts;
    // As in the console: the moves only among solutions whose pushes are proved the fewest.
    if (result == ResultOk && settings.fewestMoves &&
        (fromTheBound || x.solutionLength == rootBound(root)))
        outcome.movesResult = searchFewestMoves(root, crew.get());
    crew.reset(); // the threads' table goes before the root's context
    // Looks at the push search alone. A stop during the move phase shows in movesResult and leaves
    // result at ResultOk, so the solution already found is still rebuilt and reported.
    if (result == ResultAborted) {
        outcome.result = BoardStopped; // or the time limit: the caller knows which
        return;
    }
    if (result != ResultOk) {
        outcome.result = BoardNoSolution;
        outcome.status = "No solution: the level cannot be solved in up to " +
                         std::to_string(layout.maxPushes) + " pushes";
        return;
    }
    Position work(root, Position::ChildOf{});
    MoveList moves;
    if (!rebuildMoves(work, moves)) {
        outcome.result = BoardFailed;
        outcome.status = "Internal error: the moves of the solution could not be rebuilt";
        return;
    }
    // Codes from 0 up are walks and index WalkLetters directly; negative codes are pushes, shifted
    // by one because 0 is taken: -1 gives PushLetters[0] and -4 gives PushLetters[3].
    for (const std::int32_t code : moves) {
        outcome.moves += code >= 0 ? WalkLetters[code] : PushLetters[-code - 1];
        outcome.pushes += code < 0 ? 1 : 0;
    }
    outcome.result = BoardSolved;
}

// Returns the result code, which solveBoard stores, and fills the other fields of the report. The
// order of the checks matters: null and zero sizes go before the board is read, and the side limit
// goes before the character loop, which it bounds.
int solveInto(const BoardRequest& request, BoardReport& report, std::uint32_t startMillis) {
    if (!validSettings(request.settings)) {
        report.status = "Invalid settings";
        return BoardBadSettings;
    }
    const std::uint32_t width = request.width;
    const std::uint32_t height = request.height;
    if (request.board == nullptr || width == 0 || height == 0) {
        report.status = "Invalid level: " + std::string(resultText(ResultZeroColumns));
        return BoardInvalid;
    }
    if (width > GridLimit || height > GridLimit) {
        report.status = "Too large: " + sizeText(width, height) + " cells, at most " +
                        sizeText(GridLimit, GridLimit);
        return BoardTooLarge;
    }
    // The scan would end the grid at a character that is not a layout character, or at a ';'.
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
        if (!isLayoutCharacter(request.board[i])) {
            report.status = "Invalid level: " + std::string(resultText(ResultIllegalCharacter));
            return BoardInvalid;
        }
    }
    const std::string text = wallOffOutside(width, height, request.board);

    // A stream without a buffer drops what is written to it, so the reporter stays silent in the
    // host's process.
    std::ostream none(nullptr);
    Reporter out(none, none);
    RunSettings settings;
    settings.availableMemoryMBytes = request.settings.availableMemoryMBytes;
    settings.deadEndGroupSize = request.settings.deadEndGroupSize;
    PuzzleLayout layout;
    fillParameterFields(settings, out, layout);
    std::istringstream scanText(text);
    const int scanned = scanLayout(scanText, layout);
    // The side limit above does not cover the product of the sides, so a board can pass it and
    // still have too many cells.
    if (scanned == ResultTooManyCells) {
        report.status = "Too large: " + sizeText(width, height) + " cells, at most " +
                        std::to_string(CellLimit) + " cells";
        return BoardTooLarge;
    }
    if (scanned != ResultOk) {
        report.status = "Invalid level: " + std::string(resultText(scanned));
        return BoardInvalid;
    }
    if (!withinTokenLimit(layout)) {
        report.status = std::string("Too large: ") + TooManyTokensText;
        return BoardTooLarge;
    }

    // The body and the poll hold references to these two, so they must outlive the search thread.
    StopKeys keys;
    SearchOutcome outcome;
    const auto body = [&] {
        // Exceptions are caught on the search thread itself, since the handlers in solveBoard
        // guard the calling thread. The handlers for lack of memory stand before the one for
        // std::exception, which would otherwise take bad_alloc and length_error as internal
        // errors.
        try {
            const std::int32_t threads = request.settings.threads;
            searchBoard(text, layout,
                        threads == 0 ? platform::availableProcessors()
                                     : static_cast<unsigned>(threads),
                        request.settings, keys, outcome);
        } catch (const std::bad_alloc&) {
            outcome.result = BoardGaveUp;
        } catch (const SearchTooDeep&) {
            outcome.result = BoardGaveUp;
        } catch (const std::length_error&) {
            outcome.result = BoardGaveUp;
        } catch (const std::exception& e) {
            outcome.result = BoardFailed;
            outcome.status = std::string("Internal error: ") + e.what();
        }
        return 0;
    };
    const std::uint32_t timeLimit =
        static_cast<std::uint32_t>(request.settings.puzzleSeconds) * 1000;
    bool timedOut = false;
    const auto poll = [&] {
        // Once a stop is requested the cause is settled: timedOut cannot change any more, and the
        // caller's stop test is not asked again.
        if (keys.requested.load())
            return;
        // The time runs from the start of solveBoard, so checking and scanning count towards the
        // limit. When the limit and the caller's stop fall into the same poll, the time limit
        // wins.
        if (timeLimit != 0 && platform::processMillis() - startMillis >= timeLimit) {
            timedOut = true;
            keys.requested.store(true);
        } else if (request.stop && request.stop()) {
            keys.requested.store(true);
        }
    };
    // The body answers 0 whatever happens; its verdict is in outcome.
    int ignored = 0;
    if (!platform::runWithStackPolling(BoardStackBytes, body, StopTestMillis, poll, ignored)) {
        report.status = "Out of memory: no thread for the search";
        return BoardGaveUp;
    }

    // Filled before the verdict is looked at, so that a search without a solution still reports
    // its work.
    report.pushesMade = keys.pushesMade();
    report.statesStored = outcome.statesStored;
    report.corralPositions = outcome.corrals.positions;
    report.corralPruned = outcome.corrals.restricted;
    report.corralDeadEnds = outcome.corrals.deadEnds;
    switch (outcome.result) {
    case BoardSolved:
        break;
    case BoardGaveUp:
        report.status = "Out of memory";
        return BoardGaveUp;
    case BoardStopped:
        report.status = timedOut ? "Time limit reached" : "Stopped";
        // The search reports both causes as an abort; timedOut tells them apart.
        return timedOut ? BoardTimeLimit : BoardStopped;
    default:
        report.status = outcome.status;
        return outcome.result;
    }
    report.pushes = outcome.pushes;
    // Counts walks and pushes together: 2 walks and 1 push give 3 moves and 1 push.
    report.moves = static_cast<std::uint32_t>(outcome.moves.size());
    report.status = "Solved: " + std::to_string(report.pushes) + " pushes, " +
                    std::to_string(report.moves) + " moves";
    report.fewestMoves = outcome.movesResult == ResultOk;
    if (outcome.movesResult == ResultOk)
        report.status += BoardFewestMovesText;
    else if (outcome.movesResult == ResultAborted)
        report.status += BoardMovesStoppedText;
    // The comparison leaves room for the NUL: 10 moves need a buffer of 11 bytes, and 10 bytes are
    // refused. The solution is never cut; the buffer keeps the empty text from solveBoard, while
    // the counts and the status stay filled in.
    if (outcome.moves.size() >= request.solutionSize || request.solution == nullptr) {
        report.status += "; the solution does not fit the buffer";
        return BoardBufferTooSmall;
    }
    std::memcpy(request.solution, outcome.moves.c_str(), outcome.moves.size() + 1);
    return BoardSolved;
}

} // namespace

BoardReport solveBoard(const BoardRequest& request) {
    // Cleared before anything can fail, so a caller that ignores the result finds an empty text
    // instead of old buffer contents.
    const std::uint32_t startMillis = platform::processMillis();
    if (request.solution != nullptr && request.solutionSize != 0)
        request.solution[0] = '\0';
    BoardReport report;
    try {
        report.result = solveInto(request, report, startMillis);
    } catch (const std::bad_alloc&) {
        report.result = BoardGaveUp;
        report.status = "Out of memory";
    } catch (const std::exception& e) {
        report.result = BoardFailed;
        report.status = std::string("Internal error: ") + e.what();
    }
    report.millis = platform::processMillis() - startMillis;
    return report;
}

// Settings whose keys are absent keep the values the caller put there, so defaults must be set
// beforehand. Messages are appended to the text passed in, and one rejected value makes the answer
// false.
bool readBoardSettings(std::istream& ini, BoardSettings& settings, std::string& messages) {
    std::ostringstream text;
    std::ostream none(nullptr);
    Reporter out(text, none);
    IniReader reader(ini);
    reader.selectSection("Setup");
    reader.selectSection(BuildSetupSection);
    bool accepted = true;
    std::string value;
    auto number = [&](const ParameterEntry& entry, std::int32_t& target) {
        // The reading call stands left of && so that it runs even after an earlier rejection; the
        // other way round, later values would be skipped and their messages lost.
        if (reader.find(entry.name, value))
            accepted = readNumberValue(out, entry, value, target) && accepted;
    };
    number(ParameterTable[ParamAvailableMemoryMBytes], settings.availableMemoryMBytes);
    number(ParameterTable[ParamDeadEndGroupSize], settings.deadEndGroupSize);
    number(TimeLimitEntry, settings.puzzleSeconds);
    number(ThreadsEntry, settings.threads);
    if (reader.find("Moves", value))
        accepted = readMovesValue(out, value, settings.fewestMoves) && accepted;
    messages += text.str();
    return accepted;
}

} // namespace kravix
