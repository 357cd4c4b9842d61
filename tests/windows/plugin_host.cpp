// A small host of the plugin DLL, as the Windows box-pushing programs are: it loads the DLL with
// LoadLibrary, finds every export by its plain name, and checks the interface through them:
// names and limits, the quick fixtures solved with LURD that replays to the proven push count,
// the codes of bad boards and a tiny buffer, a long solve stopped through the callback and
// through Terminate, and the settings file beside the DLL.
//
//     plugin_host DLL_PATH FIXTURE_DIRECTORY
//
// The DLL should be a copy in a directory of its own: the host writes KravixPlugin.ini beside
// it, and removes it again. Prints a line per check; exits non-zero when one failed.
#include "plugin_api.h"
#include "support/fixture_puzzles.h"
#include "support/reference_solver.h"
#include "support/replay.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace kravix::plugin;
using kravix::support::FixturePuzzle;
using Clock = std::chrono::steady_clock;

namespace {

// Raised by check and turned by main into the closing line and the exit status.
int failures = 0;

// Records one result and carries on, so a failed check does not keep the later ones from running.
// Code that cannot go on after a failure has to test the condition again itself, as main does for
// the module handle.
void check(bool ok, const std::string& what) {
    if (!ok)
        ++failures;
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    // Flushed line by line, so that the results so far are already out if a call into the DLL
    // crashes or hangs the host.
    std::fflush(stdout);
}

// Measured on the steady clock, so a change of the system time during a solve does not disturb the
// lags and spacings checked below.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The DLL's entry points, filled in by find. main returns before the first test when one of them
// is missing, so the tests call through these pointers without looking for null.
struct Exports {
    SolveExFunction solveEx = nullptr;
    GetConstraintsFunction getConstraints = nullptr;
    GetPluginNameFunction getPluginName = nullptr;
    ConfigureFunction configure = nullptr;
    ShowAboutFunction showAbout = nullptr;
    TerminateFunction terminate = nullptr;
};

// Looks an export up by name and stores it in the given field, whose type decides the cast. The
// lookup itself counts as a check, and a missing name leaves the field null.
template <typename Function>
bool find(HMODULE module, const char* name, Function& function) {
    // The step through void* avoids the warning some compilers give for a direct cast between
    // unrelated function pointer types.
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    check(function != nullptr, std::string("GetProcAddress finds ") + name);
    return function != nullptr;
}

// What one solve gave back. The code starts at -1, which none of the checks expects, and the
// solution stays empty when the buffer size was 0.
struct Answer {
    int code = -1;
    std::string solution;
    PluginStatus status = {};
};

// Makes one SolveEx call and checks what must hold whatever the answer is. The board is the rows
// joined without separators, width times height characters; it is taken by value, so the DLL gets
// a pointer to this call's own copy.
Answer solveWith(const Exports& plugin, unsigned width, unsigned height, std::string board,
                 unsigned bufferSize = 1 << 16, PluginCallback callback = nullptr) {
    Answer answer;
    // One byte more than the DLL is told about. With bufferSize 2 the vector holds 3 bytes, and
    // buffer[2] must still be 'x' afterwards.
    std::vector<char> buffer(bufferSize + 1, 'x');
    // Filled with a pattern instead of zeros, so a field the DLL does not write shows up: flags
    // left alone would read 0x55555555 and fail a comparison with 0. The size is set afterwards
    // because the memset covers it too.
    std::memset(&answer.status, 0x55, sizeof answer.status);
    answer.status.size = sizeof(PluginStatus);
    answer.code = plugin.solveEx(width, height, board.data(), buffer.data(), bufferSize,
                                 &answer.status, callback);
    // Reported only when broken, so the many fixture solves do not print a line each. The search
    // for the terminator stays inside statusText, and it matters because callers read that text as
    // a C string.
    if (answer.status.size != sizeof(PluginStatus) || buffer[bufferSize] != 'x' ||
        !std::memchr(answer.status.statusText, '\0', sizeof answer.status.statusText))
        check(false, "the structure keeps its size, its text ends, nothing beyond the buffer "
                     "is written");
    if (bufferSize != 0)
        answer.solution = buffer.data();
    return answer;
}

// Joins the rows and takes the width from the first one, so the rows must all be equally long:
// three rows of 5 become 15 characters, passed as 5 by 3. No rows give a 0 by 0 board.
Answer solveRows(const Exports& plugin, const std::vector<std::string>& rows,
                 unsigned bufferSize = 1 << 16, PluginCallback callback = nullptr) {
    std::string board;
    for (const std::string& row : rows)
        board += row;
    return solveWith(plugin, rows.empty() ? 0 : static_cast<unsigned>(rows[0].size()),
                     static_cast<unsigned>(rows.size()), board, bufferSize, callback);
}

void namesAndLimits(const Exports& plugin) {
    check(sizeof(PluginStatus) == 292, "the structure passed is 292 bytes");
    char name[100];
    plugin.getPluginName(name, sizeof name);
    check(std::string(name) == PluginName, std::string("GetPluginName: ") + name);
    // Room for the six letters of "Kravix" and the terminator, so the name has to be cut and still
    // end properly.
    char cut[7];
    plugin.getPluginName(cut, sizeof cut);
    check(std::string(cut) == "Kravix", "GetPluginName cuts the name to the buffer");
    unsigned width = 0, height = 0, boxes = 0;
    plugin.getConstraints(&width, &height, &boxes);
    check(width == 127 && height == 127 && boxes == 255,
          "GetConstraints: " + std::to_string(width) + " x " + std::to_string(height) + ", " +
              std::to_string(boxes) + " boxes");
}

// Solves both quick sets and holds every answer against two independent sources: the push count
// listed in optimal.tsv, and a replay of the returned moves on the puzzle's grid.
void quickFixtures(const Exports& plugin, const std::string& fixtures) {
    const auto optimal =
        kravix::support::optimalPushes(kravix::support::readWholeFile(fixtures + "\\optimal.tsv"));
    for (const char* file : {"microban-quick.txt", "boxoban-quick.txt"}) {
        const auto puzzles =
            kravix::support::fixturePuzzles(kravix::support::readWholeFile(fixtures + "\\" + file));
        const Clock::time_point start = Clock::now();
        int good = 0;
        for (const FixturePuzzle& puzzle : puzzles) {
            const Answer answer =
                solveWith(plugin, puzzle.width(), puzzle.height(), puzzle.board());
            const auto proven = optimal.find(puzzle.label);
            const auto replay = kravix::support::replayMoves(puzzle.grid, answer.solution);
            const int moves = static_cast<int>(answer.solution.size());
            // The lookup is tested before proven is dereferenced, so a puzzle without a listed
            // push count fails instead of reading past the map. The text is compared whole, with
            // pushes from the replay and moves from the solution's length, one letter per move.
            const bool ok = answer.code == 0 && proven != optimal.end() && replay.ok &&
                            replay.pushes == proven->second &&
                            answer.status.flags == (PluginFlagSolution | PluginFlagOptimalPushes) &&
                            std::string(answer.status.statusText) ==
                                "Solved: " + std::to_string(replay.pushes) + " pushes, " +
                                    std::to_string(moves) + " moves" &&
                            answer.status.pushesGenerated > 0 && answer.status.movesGenerated == 0;
            if (ok)
                ++good;
            else
                check(false, puzzle.label + ": code " + std::to_string(answer.code) + ", " +
                                 answer.status.statusText + ", replay " + replay.error);
        }
        // The floor of 40 keeps an empty or shortened fixture file from passing: with no puzzles
        // read, 0 of 0 would otherwise count as all solved.
        check(good == static_cast<int>(puzzles.size()) && good >= 40,
              std::string(file) + ": " + std::to_string(good) + " of " +
                  std::to_string(puzzles.size()) +
                  " solved with the proven push count, LURD replayed (" +
                  std::to_string(secondsSince(start)) + " s)");
    }
}

void codes(const Exports& plugin) {
    Answer a = solveRows(plugin, {"#####", "# $.#", "#####"});
    check(a.code == 2 && a.status.flags == 0 && a.solution.empty(),
          std::string("a board without pusher answers 2: ") + a.status.statusText);
    // The gap in the bottom row lies right under a floor cell of the middle row, so the floor runs
    // out to the board's edge.
    a = solveRows(plugin, {"#######", "#@$.  #", "#### ##"});
    check(a.code == 2, std::string("an open level answers 2: ") + a.status.statusText);
    const std::string wall(128, '#');
    // 4 + 123 + 1 characters make the middle row 128 wide like the walls, one more than the 127
    // that GetConstraints reports.
    a = solveRows(plugin, {wall, "#@$." + std::string(123, ' ') + "#", wall});
    check(a.code == 1, std::string("a board 128 wide answers 1: ") + a.status.statusText);
    // The token stands in the upper left corner, with walls above and to its left, so it cannot be
    // pushed to the home.
    a = solveRows(plugin, {"#####", "#$ .#", "#@  #", "#####"});
    check(a.code == 3, std::string("a dead token answers 3: ") + a.status.statusText);
    // The solution is one move, so 2 bytes are just enough for the letter and its terminator. The
    // next board needs the same move but gets 1 byte, which leaves no room for the letter.
    a = solveRows(plugin, {"       ", " ##### ", " #@$.# ", " ##### ", "       "}, 2);
    check(a.code == 0 && a.solution == "R", "an outside of floor is walled off; 2 bytes hold R");
    a = solveRows(plugin, {"#####", "#@$.#", "#####"}, 1);
    check(a.code == 5 && a.solution.empty() && a.status.flags == 0,
          std::string("a 1-byte buffer answers 5: ") + a.status.statusText);
}

// The rows of the first puzzle in the file, or none when the file holds no puzzle; main checks the
// row count before the rows are used.
std::vector<std::string> longSolveRows(const std::string& fixtures) {
    const auto puzzles = kravix::support::fixturePuzzles(
        kravix::support::readWholeFile(fixtures + "\\long-solve.txt"));
    return puzzles.empty() ? std::vector<std::string>{} : puzzles[0].grid;
}

// The callback's record: the interface gives it no argument.
DWORD hostThread = 0;
// Set just before the solve; the times in callTimes are seconds counted from here.
Clock::time_point solveStart;
std::vector<double> callTimes;
bool callsOnHostThread = true;
// Seconds into the solve from which the callback answers non-zero. Earlier calls answer 0 and let
// the solve go on, which gives several calls to measure the spacing by.
double stopAfter = 1.0;

// Once a call has come on another thread, callsOnHostThread stays false, so a single stray call is
// enough to fail the check.
int __stdcall hostCallback() {
    callsOnHostThread = callsOnHostThread && GetCurrentThreadId() == hostThread;
    callTimes.push_back(secondsSince(solveStart));
    return callTimes.back() >= stopAfter ? 1 : 0;
}

void stopThroughTheCallback(const Exports& plugin, const std::vector<std::string>& rows) {
    hostThread = GetCurrentThreadId();
    callTimes.clear();
    solveStart = Clock::now();
    const Answer a = solveRows(plugin, rows, 1 << 16, hostCallback);
    const double total = secondsSince(solveStart);
    // At least two calls are required, since a single one would show no spacing. The limit of 0.24
    // leaves 10 ms of tolerance below the quarter second.
    bool spaced = callTimes.size() >= 2;
    for (std::size_t i = 1; i < callTimes.size(); ++i)
        spaced = spaced && callTimes[i] - callTimes[i - 1] >= 0.24;
    // Time from the last callback, the one that asked for the stop, to the return of SolveEx.
    // Without any call the whole solve counts as lag.
    const double lag = callTimes.empty() ? total : total - callTimes.back();
    check(a.code == 9 && std::string(a.status.statusText) == "Stopped" && a.solution.empty(),
          "a long solve answers 9 when the callback answers non-zero: " +
              std::string(a.status.statusText));
    check(lag < 1.0, "it stops " + std::to_string(lag) + " s after the callback's answer");
    // The order matters: spaced is true only with two or more calls, so front() is not reached on
    // an empty vector.
    check(callsOnHostThread && spaced && callTimes.front() >= 0.24,
          std::to_string(callTimes.size()) +
              " calls, on the calling thread, at least a quarter second apart");
    check(a.status.pushesGenerated > 0 && a.status.timeMs >= 1000,
          "counters: " + std::to_string(a.status.pushesGenerated) + " pushes, " +
              std::to_string(a.status.statesGenerated) + " states, " +
              std::to_string(a.status.timeMs) + " ms");
}

// Stops a solve that has no callback. SolveEx blocks the calling thread until it returns, so
// Terminate has to come from a second one, half a second in, when the long solve is under way.
void stopThroughTerminate(const Exports& plugin, const std::vector<std::string>& rows) {
    Clock::time_point asked;
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        asked = Clock::now();
        plugin.terminate();
    });
    const Answer a = solveRows(plugin, rows);
    const double lag = secondsSince(asked);
    other.join();
    check(a.code == 9 && lag < 1.0, "Terminate from another thread stops the solve after " +
                                        std::to_string(lag) + " s: code " + std::to_string(a.code));
}

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
    return static_cast<bool>(file);
}

// Changes the settings file between solves while the DLL stays loaded, so these checks pass only
// if a solve picks up the file as it is at that time. The long board is needed for the time limit,
// as it must still be unsolved after one second.
void settingsFile(const Exports& plugin, const std::string& dllPath,
                  const std::vector<std::string>& rows) {
    // Keeps the path up to and including its last separator, of either kind. Without a separator
    // find_last_of gives npos, npos + 1 wraps to 0, and the plain file name remains.
    const std::string ini = dllPath.substr(0, dllPath.find_last_of("\\/") + 1) + "KravixPlugin.ini";
    check(writeFile(ini, "[Setup]\r\nPuzzleSeconds=1\r\nAvailableMemoryMBytes=64\r\n"),
          "KravixPlugin.ini written beside the DLL");
    Answer a = solveRows(plugin, rows);
    check(a.code == 8 && a.status.timeMs >= 1000 && a.status.timeMs < 3000,
          "PuzzleSeconds=1 answers 8 after " + std::to_string(a.status.timeMs) +
              " ms: " + a.status.statusText);
    // Opening the file for writing empties it, so the one-second limit is gone and the refused
    // value is all that is left to answer for.
    writeFile(ini, "[Setup16Bit]\nDeadEndGroupSize=many\n");
    a = solveRows(plugin, {"#####", "#@$.#", "#####"});
    check(a.code == 6, std::string("a rejected value answers 6: ") + a.status.statusText);
    // Removed before the last solve, which has to show that no earlier setting lingers in the
    // loaded DLL.
    DeleteFileA(ini.c_str());
    a = solveRows(plugin, {"#####", "#@$.#", "#####"});
    check(a.code == 0 && a.solution == "R", "without the file the defaults apply again");
}

/// Moves=fewest in KravixPlugin.ini: the reference's moves on a quick fixture, flagged as
/// fewest among the fewest-push solutions; a value other than any or fewest is refused.
void fewestMoves(const Exports& plugin, const std::string& dllPath, const std::string& fixtures) {
    const std::string ini = dllPath.substr(0, dllPath.find_last_of("\\/") + 1) + "KravixPlugin.ini";
    const std::uint32_t flags =
        PluginFlagSolution | PluginFlagOptimalPushes | PluginFlagSecondaryMoves;
    // The same expectations for one thread and for three: the thread count may change neither the
    // pushes nor the moves.
    for (const char* threads : {"1", "3"}) {
        check(writeFile(ini, std::string("[Setup]\r\nMoves=fewest\r\nThreads=") + threads + "\r\n"),
              "KravixPlugin.ini with Moves=fewest written");
        const auto puzzles = kravix::support::fixturePuzzles(
            kravix::support::readWholeFile(fixtures + "\\microban-quick.txt"));
        int good = 0;
        for (const FixturePuzzle& puzzle : puzzles) {
            const Answer answer =
                solveWith(plugin, puzzle.width(), puzzle.height(), puzzle.board());
            // Here the expected counts are computed by the reference solver instead of being read
            // from optimal.tsv, because the moves have to match as well.
            const auto [pushes, moves] = kravix::support::fewestPushesThenMoves(puzzle.grid, 200);
            const auto replay = kravix::support::replayMoves(puzzle.grid, answer.solution);
            const bool ok = answer.code == 0 && replay.ok && replay.pushes == pushes &&
                            static_cast<int>(answer.solution.size()) == moves &&
                            answer.status.flags == flags &&
                            std::string(answer.status.statusText) ==
                                "Solved: " + std::to_string(pushes) + " pushes, " +
                                    std::to_string(moves) + " moves; fewest moves";
            if (ok)
                ++good;
            else
                check(false, puzzle.label + ": code " + std::to_string(answer.code) + ", " +
                                 answer.status.statusText + ", flags " +
                                 std::to_string(answer.status.flags) + ", replay " + replay.error);
        }
        check(good == static_cast<int>(puzzles.size()) && good >= 40,
              std::string("Moves=fewest, Threads=") + threads + ": " + std::to_string(good) +
                  " of " + std::to_string(puzzles.size()) +
                  " with the reference's moves, flagged fewest in moves");
    }
    writeFile(ini, "[Setup]\nMoves=least\n");
    const Answer a = solveRows(plugin, {"#####", "#@$.#", "#####"});
    // The text must name the refused key, so that the user can find the line to correct.
    check(a.code == 6 && std::string(a.status.statusText).find("Moves") != std::string::npos,
          std::string("Moves=least answers 6: ") + a.status.statusText);
    DeleteFileA(ini.c_str());
}

} // namespace

// Exits with 2 for wrong arguments, 1 when the DLL or an export is missing or a check failed, and
// 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: plugin_host DLL_PATH FIXTURE_DIRECTORY\n");
        return 2;
    }
    const std::string dllPath = argv[1];
    const std::string fixtures = argv[2];
    // The pointer size tells the build, 4 * 8 = 32 or 8 * 8 = 64. It is printed because a process
    // can only load a DLL of its own bitness, which explains a failed LoadLibrary.
    std::printf("%d-bit host, %s\n", static_cast<int>(sizeof(void*) * 8), dllPath.c_str());
    const HMODULE module = LoadLibraryA(dllPath.c_str());
    check(module != nullptr, "LoadLibrary loads the DLL");
    if (module == nullptr)
        return 1;
    Exports plugin;
    bool all = find(module, "SolveEx", plugin.solveEx);
    // find stands before && all, so it runs even after a failure and every missing export is
    // reported. The other way round, the first miss would skip the remaining lookups.
    all = find(module, "GetConstraints", plugin.getConstraints) && all;
    all = find(module, "GetPluginName", plugin.getPluginName) && all;
    all = find(module, "Configure", plugin.configure) && all;
    all = find(module, "ShowAbout", plugin.showAbout) && all;
    all = find(module, "Terminate", plugin.terminate) && all;
    if (!all)
        return 1;
    namesAndLimits(plugin);
    quickFixtures(plugin, fixtures);
    codes(plugin);
    const std::vector<std::string> rows = longSolveRows(fixtures);
    check(rows.size() == 11, "the long solve's board is read");
    stopThroughTheCallback(plugin, rows);
    stopThroughTerminate(plugin, rows);
    // The two tests that write the settings file come last, so the ones above run without a file
    // from this host. Each deletes it at its end.
    settingsFile(plugin, dllPath, rows);
    fewestMoves(plugin, dllPath, fixtures);
    FreeLibrary(module);
    std::printf("%s: %d failed\n", failures == 0 ? "passed" : "FAILED", failures);
    return failures == 0 ? 0 : 1;
}
