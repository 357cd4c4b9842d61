#include "driver/puzzle_driver.h"

#include "driver/log_files.h"
#include "driver/parameters.h"
#include "driver/time_limit.h"
#include "output/printers.h"
#include "output/puzzle_summary.h"
#include "output/solution_entry.h"
#include "platform/keyboard.h"
#include "platform/platform.h"
#include "report/reporter.h"
#include "search/move_search.h"
#include "search/parallel_search.h"
#include "search/push_search.h"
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

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <sstream>

namespace kravix {

void fillParameterFields(const RunSettings& settings, Reporter& out, PuzzleLayout& layout) {
    layout.memoryBytes = static_cast<std::uint32_t>(settings.availableMemoryMBytes) << 20;
    layout.progressInterval = static_cast<std::uint32_t>(settings.pushesPerProgressDisplay);
    layout.deadEndGroupSize = static_cast<std::uint32_t>(settings.deadEndGroupSize);
    layout.optimizationLevel = static_cast<std::uint32_t>(settings.optimizationLevel);
    layout.storagePeriod = static_cast<std::uint32_t>(settings.storagePeriod);
    layout.minPushes = static_cast<std::uint32_t>(settings.minPushes);
    layout.maxPushes = static_cast<std::uint32_t>(settings.maxPushes);
    layout.columns = 0;
    layout.rows = 0;
    layout.homeCount = 0;
    layout.tokenCount = 0;
    layout.parity = 0;
    layout.terminationCell = 0;
    layout.dynamicOptimization = settings.dynamicOptimization ? 1 : 0;
    layout.reporter = &out;
}

namespace {

/// The verdict of a search that PuzzleSeconds ended, in place of "<aborted by user>".
constexpr const char* TimeLimitText = "<time limit reached>";

/// Appends the solution's entry to the solution file in one write, as "Pall.log" takes its
/// lines, so that solvers side by side never tear each other's entries. A file that cannot be
/// written is reported and the run goes on.
void appendSolution(Reporter& out, const std::string& fileName, const Position& root,
                    const MoveList& moves, const RunSettings& settings, int puzzleNumber,
                    bool optimal, bool fewestMoves) {
    // A puzzle that no source named is titled by its place in the file.
    const bool named = !settings.label.empty() && settings.label != RunSettings().label;
    const std::string title = named ? settings.label : std::to_string(puzzleNumber);
    const std::string note =
        optimal ? (fewestMoves ? "push-optimal, fewest moves" : "push-optimal")
                : "shortest found from MinPushes " + std::to_string(settings.minPushes);
    if (!platform::appendToFile(fileName.c_str(),
                                solutionEntry(mazeRows(root), title, moves, note))) {
        out << "Warning: Cannot append the solution to " << fileName;
        out.endLine();
    }
}

} // namespace

std::uint32_t rootBound(const Position& root) {
    const GroupBound* groups = root.context->groupBound.get();
    const ExactAssignment* exact = root.context->exactAssignment.get();
    const RoomBound* room = root.context->roomBound.get();
    const std::uint32_t bound =
        std::max({root.lowerBound, groups ? groups->rootValue : 0, exact ? exact->rootValue : 0,
                  room ? room->rootValue : 0});
    return std::min<std::uint32_t>(bound, Infinity);
}

std::uint32_t firstPushLimit(const Position& root, const PuzzleLayout& layout) {
    // Every push changes the parity of the summed token coordinates by one, so with as many
    // homes as tokens only every second limit can succeed.
    const bool parityRule = layout.homeCount == layout.tokenCount;
    std::uint32_t limit = layout.minPushes;
    if (parityRule && limit % 2 != layout.parity)
        ++limit;
    const std::uint32_t bound = rootBound(root);
    if (layout.tokenCount > 1 && bound >= limit)
        limit = bound;
    return limit;
}

int searchPushLimits(Position& root, const PuzzleLayout& layout,
                     const std::function<void()>& afterDeadEnds, ParallelSearch* crew) {
    SearchContext& x = *root.context;
    Reporter& out = *x.reporter;
    const std::uint32_t step = layout.homeCount == layout.tokenCount ? 2 : 1;
    std::uint32_t limit = firstPushLimit(root, layout);
    out << "Minimum pushes required: " << rootBound(root);
    out.endLine();

    if (limit <= layout.maxPushes)
        x.runDeadEndSearch(root, crew != nullptr ? crew->threadCount() : 1);
    afterDeadEnds();

    int result = ResultNoSolution;
    if (limit > layout.maxPushes) {
        out << "Nothing to do!";
        out.endLine();
    } else {
        out.logEnabled = false;
        for (; limit <= layout.maxPushes; limit += step) {
            x.prepareSearch(false, true);
            result = crew != nullptr ? crew->runIteration(root, limit) : runIteration(root, limit);
            if (result == ResultOk || result == ResultAborted)
                break;
            printStatistics(root);
            out << resultText(ResultNoSolution);
            out.endLine();
            out.endLine();
        }
        out.logEnabled = true;
    }
    return result;
}

namespace {

/// The puzzle text (or the command-line text) to read from its start. An allocation that
/// fails while a line is read must end the puzzle like any other failure, not pass for the end
/// of the text, so the stream lets it through instead of keeping it as its bad state.
std::istringstream textStream(const std::string& text) {
    std::istringstream in(text);
    in.exceptions(std::ios::badbit);
    return in;
}

/// Ends a puzzle whose work could not have the memory it needed, once everything it built has
/// been released: the run log, reopened, keeps what the puzzle wrote to it, and one error line
/// follows on both streams, on a line of its own, with what ran out in brackets.
int reportInsufficientMemory(Reporter& out, std::ofstream& runLog, const std::string& runLogName,
                             const char* what, std::uint64_t value) {
    // A stream that an allocation failed inside may have given up; the console can take the
    // line again, the run log starts afresh at its end.
    out.screen.clear();
    reopenRunLog(runLog, runLogName);
    out.screenEnabled = true;
    out.logEnabled = true;
    if (out.screenLineOpen)
        out.screen << '\n';
    out << "Error: " << InsufficientMemoryText << " [" << what << ": " << value << "]";
    out.endLine();
    return 3;
}

/// The puzzle from its parameters to its verdict; `settings` holds the run's copy.
int solveWithin(const std::string& puzzleText, RunSettings& settings, Reporter& out,
                std::ofstream& runLog, const std::string& runLogName,
                const std::string& commandLineSection, Keyboard& keyboard,
                const GeneralSettings& general, int puzzleNumber, std::uint32_t depthLimit) {
    const std::uint32_t startMillis = platform::processMillis();

    // The puzzle's own sections, then the command line: the later source wins. Both are
    // applied even when the first rejects a value, so that all messages appear.
    std::istringstream ownSections = textStream(puzzleText);
    bool accepted = applySetupSections(out, ownSections, settings);
    std::istringstream commandLine = textStream(commandLineSection);
    accepted = applySetupSections(out, commandLine, settings) && accepted;
    if (!accepted)
        return 6;

    PuzzleLayout layout;
    fillParameterFields(settings, out, layout);
    std::istringstream scanText = textStream(puzzleText);
    // The cutter pads every row but those of a grid too large to pad.
    const int scanResult = scanLayout(scanText, layout, true);
    if (scanResult != ResultOk) {
        out << settings.label;
        out.endLine();
        if (scanResult >= 2)
            out << "Error: ";
        out << resultText(scanResult);
        out.endLine();
        return 2;
    }

    const std::int64_t cellCount = static_cast<std::int64_t>(layout.columns) * layout.rows;
    const std::int64_t terminationCell =
        settings.terminationX == 0
            ? 0
            : static_cast<std::int64_t>(settings.terminationY) * layout.columns +
                  settings.terminationX;
    if (terminationCell < 0 || terminationCell > cellCount - 1) {
        out << "Error: Value " << terminationCell << " of \""
            << ParameterTable[ParamTerminationCell].name << "\" is invalid"
            << " [range: " << 0 << " to " << cellCount - 1 << "]";
        out.endLine();
        return 6;
    }
    layout.terminationCell = static_cast<std::uint32_t>(terminationCell);

    if (!withinTokenLimit(layout)) {
        out << settings.label;
        out.endLine();
        out << "Error: " << TooManyTokensText;
        out.endLine();
        return 2;
    }

    Position root(layout);
    SearchContext& x = *root.context;
    // The time limit counts from the puzzle's start, as its "Time elapsed" does, so the tables,
    // the dead-end analysis and the search all count towards it.
    TimeLimitKeyboard keys(keyboard, startMillis, general.puzzleSeconds * 1000u,
                           platform::processMillis);
    x.keyboard = &keys;
    x.depthLimit = depthLimit;
    out.screenEnabled = false;
    printPuzzleSummary(layout, root);
    out.screenEnabled = true;

    std::istringstream buildText = textStream(puzzleText);
    const int buildResult = buildStartPosition(root, buildText);
    if (buildResult != ResultOk) {
        if (buildResult >= 2)
            out << "Error: ";
        out << resultText(buildResult);
        out.endLine();
        return 2;
    }
    if (general.strongBound) {
        enableStrongBound(root);
        enableRoomBound(root);
    }
    if (general.groupBound)
        enableGroupBound(root);
    if (general.tunnelMacros)
        enableTunnelMacros(root);
    if (general.corralPruning)
        enableCorralPruning(root);
    out << settings.label;
    out.endLine();
    printMaze(root);
    out.endLine();

    // A search from a limit above the bound may find a longer solution than the shortest.
    const std::uint32_t bound = rootBound(root);
    const bool fromTheBound = firstPushLimit(root, layout) <= bound;
    // Declared before the search and kept to the end of the puzzle: the statistics count its
    // shared table.
    const unsigned threads =
        general.threads == 0 ? platform::availableProcessors() : general.threads;
    std::unique_ptr<ParallelSearch> crew;
    if (threads > 1)
        crew = std::make_unique<ParallelSearch>(threads);
    const int result = searchPushLimits(
        root, layout, [&] { reopenRunLog(runLog, runLogName); }, crew.get());
    // A solution that meets the bound is the shortest, wherever the search started.
    const bool optimal = result == ResultOk && (fromTheBound || x.solutionLength == bound);
    // The moves are searched only among solutions whose pushes are proved the fewest; the
    // statistics stay those of the push search.
    int movesResult = ResultNoSolution;
    if (optimal && general.fewestMoves) {
        const SearchCounts pushCounts{x.pushCount, x.stateCapacity, x.storedStates(),
                                      x.prunedCount};
        out.logEnabled = false;
        movesResult = searchFewestMoves(root, crew.get());
        out.logEnabled = true;
        printStatistics(root, pushCounts);
    } else {
        printStatistics(root);
    }
    if (x.corrals != nullptr)
        printCorralCounts(root);
    out.endLine();

    if (result == ResultOk) {
        printSolutionPushes(root);
        out.endLine();
        MoveList moves;
        const bool complete = rebuildSolutionMoves(root, moves);
        printSolutionMoves(root, moves, complete, 50);
        out.endLine();
        out << "*** SOLVED ***";
        out.endLine();
        if (movesResult == ResultOk) {
            out << FewestMovesText;
            out.endLine();
        } else if (movesResult == ResultAborted) {
            out << MovesStoppedText;
            out.endLine();
        }
        if (complete && !general.solutionFileName.empty())
            appendSolution(out, general.solutionFileName, root, moves, settings, puzzleNumber,
                           optimal, movesResult == ResultOk);
    } else if (result == ResultAborted) {
        out << (keys.quitByTimeLimit() ? TimeLimitText : resultText(ResultAborted));
        out.endLine();
    } else {
        out << "Search complete (to " << layout.maxPushes << " pushes): No solution";
        out.endLine();
    }
    if (x.overflowCount != 0) {
        out << "Info: State storage capacity was exceeded on " << x.overflowCount << " occasions";
        out.endLine();
        if (x.dynamicOptimization) {
            out << "Info: Dynamic optimization was turned off due to insufficient memory";
            out.endLine();
        }
    }
    reopenRunLog(runLog, runLogName);
    const double seconds =
        reportElapsed(out, "Time elapsed: ", startMillis, platform::processMillis());
    if (settings.pallLog)
        appendSummaryLine(seconds, result == ResultOk, x.depth != 0 ? x.depth : x.solutionLength,
                          x.pushCount, x.prunedCount, settings.label);
    return 0;
}

} // namespace

int solvePuzzle(const std::string& puzzleText, const RunSettings& runSettings,
                std::ostream& console, std::ofstream& runLog, const std::string& runLogName,
                const std::string& commandLineSection, Keyboard& keyboard,
                const GeneralSettings& general, int puzzleNumber, std::uint32_t depthLimit) {
    Reporter out(console, runLog);
    out.endLine();
    RunSettings settings = runSettings;
    // Whatever fails to get its memory (the start position, the tables, the state table, the
    // dead-end analysis, the search, the solution's output) ends this puzzle alone: unwinding
    // releases all that it built, and the run goes on with the next puzzle.
    try {
        return solveWithin(puzzleText, settings, out, runLog, runLogName, commandLineSection,
                           keyboard, general, puzzleNumber, depthLimit);
    } catch (const SearchTooDeep&) {
        return reportInsufficientMemory(out, runLog, runLogName, "search depth limit", depthLimit);
    } catch (const std::bad_alloc&) {
        return reportInsufficientMemory(out, runLog, runLogName,
                                        ParameterTable[ParamAvailableMemoryMBytes].name,
                                        static_cast<std::uint64_t>(settings.availableMemoryMBytes));
    }
}

} // namespace kravix
