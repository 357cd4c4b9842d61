#include "driver/file_run.h"

#include "driver/ini_reader.h"
#include "driver/log_files.h"
#include "driver/parameters.h"
#include "driver/puzzle_driver.h"
#include "platform/platform.h"
#include "report/reporter.h"
#include "search/push_search.h"
#include "text/text_lines.h"
#include "types.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <vector>

namespace kravix {

namespace {

constexpr const char* IniFileName = "Kravix.ini";
constexpr const char* Version = "1.0d";

bool isOutsideCharacter(char c) {
    return c == ' ' || c == '_' || c == '-';
}

/// Opens a file for reading; a directory counts as a file that cannot be read.
void openForReading(std::ifstream& stream, const char* name) {
    std::error_code error;
    if (std::filesystem::is_directory(name, error)) {
        stream.setstate(std::ios::failbit);
        return;
    }
    // Binary, so that the line reader alone decides about CR LF, on every platform alike: a
    // Windows text stream would also end the file at its first Ctrl+Z byte.
    stream.open(name, std::ios::binary);
}

/// Appends the grid rows held in `rows` (each ended by a line feed) to `text`, with the
/// leading and the trailing run of outside characters turned into walls and every row padded
/// with walls to `width`.
void appendGridRows(const std::string& rows, std::size_t rowCount, std::size_t width,
                    std::string& text) {
    const bool pad = static_cast<std::uint64_t>(width) * rowCount <= PaddingCellBudget;
    text.reserve(text.size() + (pad ? (width + 1) * rowCount : rows.size()));
    std::size_t start = 0;
    while (start < rows.size()) {
        const std::size_t end = rows.find('\n', start);
        std::size_t lead = start;
        while (lead < end && isOutsideCharacter(rows[lead]))
            ++lead;
        std::size_t trail = end;
        while (trail > lead && isOutsideCharacter(rows[trail - 1]))
            --trail;
        text.append(lead - start, '#');
        text.append(rows, lead, trail - lead);
        text.append(end - trail, '#');
        if (pad)
            text.append(width - (end - start), '#');
        text += '\n';
        start = end + 1;
    }
}

} // namespace

bool isGridLine(const std::string& line) {
    if (line.empty())
        return false;
    const char first = line.front();
    if (first != '#' && !isOutsideCharacter(first))
        return false;
    return line.find('#') != std::string::npos;
}

bool nextPuzzleText(std::istream& layout, PendingLine& pending, std::string& text) {
    enum class Stage { BeforeGrid, InGrid, AfterGrid } stage = Stage::BeforeGrid;
    text.clear();
    // Grid rows wait here until the grid's width is known.
    std::string rows;
    std::size_t rowCount = 0;
    std::size_t width = 0;
    std::string line;
    for (;;) {
        if (pending.held) {
            line.swap(pending.line);
            pending.held = false;
        } else if (!readTextLine(layout, line)) {
            break;
        }
        const bool gridLine = isGridLine(line);
        if (gridLine && stage == Stage::AfterGrid) {
            pending.line.swap(line);
            pending.held = true;
            break;
        }
        if (gridLine) {
            stage = Stage::InGrid;
            const std::size_t length = std::min(line.find(';'), line.size());
            rows.append(line, 0, length);
            rows += '\n';
            ++rowCount;
            width = std::max(width, length);
            continue;
        }
        if (stage == Stage::InGrid) {
            appendGridRows(rows, rowCount, width, text);
            stage = Stage::AfterGrid;
        }
        text += line;
        text += '\n';
    }
    if (stage == Stage::InGrid)
        appendGridRows(rows, rowCount, width, text);
    if (stage == Stage::BeforeGrid) {
        text.clear();
        return false;
    }
    return true;
}

SearchStack searchStackOf(const platform::StackGrant& grant) {
    return SearchStack{safeSearchDepth(grant.usableBytes), grant.reservedBytes, grant.reduced};
}

int runLayoutFile(int argc, const char* const argv[], std::istream& ini, std::istream& layout,
                  std::ostream& console, std::ofstream& runLog, Keyboard& keyboard,
                  const SearchStack& stack) {
    Reporter out(console, runLog);
    out << "Kravix " << BuildWord << ", version " << Version;
    out.endLine();
    // Below the build's largest push limit the depth limit can matter; the user learns it.
    const std::uint32_t depthLimit = stack.reduced ? stack.depthLimit : NoDepthLimit;
    if (depthLimit < static_cast<std::uint32_t>(PushMaximum)) {
        out << "Warning: Search depth limited to " << depthLimit
            << " pushes [stack: " << stack.reservedBytes / 1024 << " KB]";
        out.endLine();
    }
    const std::string layoutName = argv[1];
    if (layout.fail()) {
        out << "Error opening or reading file: " << layoutName;
        out.endLine();
        return 7;
    }

    std::string commandLineSection;
    const std::vector<std::string> items(argv + 2, argv + argc);
    if (!buildCommandLineSection(items, out, commandLineSection))
        return 6;
    RunSettings settings;
    if (!applySetupSections(out, ini, settings))
        return 6;
    out.endLine();

    const std::string runLogName = readLogFileName(ini);
    runLog << platform::localDateLine() << '\n' << std::flush;
    console << "Ctrl+Q"
            << " to quit" << '\n'
            << std::flush;

    out.logEnabled = false;
    const std::uint32_t startMillis = platform::processMillis();
    int puzzleCount = 0;
    int lastResult = 0;
    PendingLine pending;
    std::string puzzleText;
    try {
        while (nextPuzzleText(layout, pending, puzzleText)) {
            ++puzzleCount;
            lastResult = solvePuzzle(puzzleText, settings, console, runLog, runLogName,
                                     commandLineSection, keyboard, depthLimit);
        }
    } catch (const std::bad_alloc&) {
        // A puzzle text too large to be held: the file cannot be cut any further, so the run
        // ends here, in order, as after its last puzzle.
        ++puzzleCount;
        out.logEnabled = true;
        out.endLine();
        out << "Error: " << InsufficientMemoryText << " [layout file: " << layoutName << "]";
        out.endLine();
        lastResult = 3;
    }
    out.logEnabled = true;

    if (puzzleCount == 0) {
        out << "No puzzle found in file: " << layoutName;
        out.endLine();
    } else if (puzzleCount >= 2) {
        reportElapsed(out, "Total time elapsed: ", startMillis, platform::processMillis());
    }
    return lastResult;
}

int runSolver(int argc, const char* const argv[], std::ostream& console, Keyboard& keyboard,
              const SearchStack& stack) {
    if (argc < 2) {
        printUsage(console);
        return 1;
    }
    std::ifstream ini;
    openForReading(ini, IniFileName);
    std::ifstream layout;
    openForReading(layout, argv[1]);
    if (ini.fail()) {
        console << "Error opening or reading file: " << IniFileName << '\n' << std::flush;
        return 1;
    }

    const std::string runLogName = readLogFileName(ini);
    std::ofstream runLog;
    if (!runLogName.empty()) {
        runLog.open(runLogName, std::ios::app);
        if (!runLog) {
            console << "Cannot open log file " << runLogName << '\n' << std::flush;
            return 1;
        }
    }

    const int status = runLayoutFile(argc, argv, ini, layout, console, runLog, keyboard, stack);
    closeRunLog(runLog);
    return status;
}

} // namespace kravix
