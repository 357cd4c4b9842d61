/*
 * Turns the text of command-line items and INI sections into typed settings, reporting bad input
 * through the Reporter. Command-line items are not parsed into settings directly: they are
 * rewritten as the text of a [Setup] section, which the INI reader can then take like the other
 * sources. The section functions look up keys and pass each value to a reader for its kind, which
 * stores a result only when it accepts the text. A rejected value leaves its setting as it was and
 * the work goes on, so that one run reports every bad value before the caller sees false.
 */
#include "driver/parameters.h"

#include "driver/ini_reader.h"
#include "report/reporter.h"
#include "text/text_lines.h"

#include <limits>

namespace kravix {

namespace {

/// Reads a signed decimal integer from `text` at `at` the way formatted stream input does:
/// white space skipped, an optional sign, at least one digit, the rest left alone. A number
/// that does not fit 32 bits is no number.
bool readInteger(const std::string& text, std::size_t& at, std::int32_t& value) {
    std::size_t p = at;
    while (p < text.size() && isWhiteSpace(text[p]))
        ++p;
    bool negative = false;
    // The sign must touch the first digit: "-5" is read, "- 5" is not.
    if (p < text.size() && (text[p] == '+' || text[p] == '-'))
        negative = text[p++] == '-';
    if (p == text.size() || !isAsciiDigit(text[p]))
        return false;
    // The negative side reaches one further, 2147483648 against 2147483647, so that the smallest
    // 32-bit value is still accepted.
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT32_MIN) : INT32_MAX;
    std::int64_t magnitude = 0;
    bool fits = true;
    for (; p < text.size() && isAsciiDigit(text[p]); ++p) {
        // Once past the limit the magnitude stops growing. It is then at most ten times the limit
        // plus 9, so however many digits follow, the 64-bit sum cannot overflow.
        if (fits)
            magnitude = magnitude * 10 + (text[p] - '0');
        if (magnitude > limit)
            fits = false;
    }
    if (!fits)
        return false;
    // Negated while still 64 bits wide, because 2147483648 has no positive 32-bit form. Both
    // outputs are written only here, so a failed read leaves the caller's position and value
    // alone.
    value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    at = p;
    return true;
}

// Returns text.size() when nothing but white space is left, which the callers use as their test
// for an empty value.
std::size_t skipWhiteSpace(const std::string& text, std::size_t at) {
    while (at < text.size() && isWhiteSpace(text[at]))
        ++at;
    return at;
}

// `expected` follows the word "invalid" directly, so it has to bring its own leading space.
void writeRejection(Reporter& out, const std::string& shown, const ParameterEntry& entry,
                    const char* expected) {
    out << "Error: Value \"" << shown << "\" of " << entry.name << " is invalid" << expected;
    out.endLine();
}

/// Does the table name begin with `part`, compared without regard to case?
bool abbreviates(const std::string& part, const char* name) {
    std::size_t i = 0;
    for (; i < part.size(); ++i) {
        // The test for the end of the name comes first, so a part longer than the name fails
        // without reading past it. An empty part fits every name, which makes an item such as "=5"
        // ambiguous rather than invalid.
        if (name[i] == '\0' || asciiLower(part[i]) != asciiLower(name[i]))
            return false;
    }
    return true;
}

} // namespace

void printUsage(std::ostream& console) {
    console << "Usage: " << ProgramName << " layout_filename <param=value> <param=value>..."
            << std::endl
            << "    where 'param' is one of the parameters listed below and 'value' is the"
            << std::endl
            << "    desired value. 'param' is not case sensitive and may be given in" << std::endl
            << "    shorthand by including only as many letters as necessary to uniquely"
            << std::endl
            << "    identify it. The following two examples are equivalent:" << std::endl
            << ProgramName << " puzzle.txt MinPushes=25 StateStoragePeriod=2 DeadEndGroupSize=4"
            << std::endl
            << ProgramName << " puzzle.txt mi=25 s=2 de=4" << std::endl
            << std::endl
            << "-- Parameters --" << std::endl;
    for (int i = 0; i < ParameterCount; ++i) {
        // Left out because buildCommandLineSection does not accept this parameter either.
        if (i != ParamLogFileName)
            console << ParameterTable[i].name << std::endl;
    }
}

bool buildCommandLineSection(const std::vector<std::string>& items, Reporter& out,
                             std::string& section) {
    section = "[Setup]\n";
    bool allAccepted = true;
    for (const std::string& item : items) {
        std::size_t separator = item.find('=');
        // The slash counts only when the item has no equals sign at all: "mi/25" splits at the
        // slash, while "label=a/b" keeps it in the value.
        if (separator == std::string::npos)
            separator = item.find('/');
        // An item without a separator keeps zero matches and is reported as invalid.
        int matches = 0;
        int matched = 0;
        if (separator != std::string::npos) {
            const std::string part = item.substr(0, separator);
            for (int i = 0; i < ParameterCount; ++i) {
                // A full name gets no preference over a longer one that starts with it: both would
                // count, and the item would be ambiguous. Keep this in mind when adding to the
                // table.
                if (i != ParamLogFileName && abbreviates(part, ParameterTable[i].name)) {
                    ++matches;
                    matched = i;
                }
            }
        }
        if (matches == 1) {
            // The table's spelling replaces what the user typed, because IniReader::find compares
            // keys exactly: "mi=25" becomes "MinPushes=25". The value is copied unexamined and is
            // judged only when the section is read.
            section += ParameterTable[matched].name;
            section += '=';
            section.append(item, separator + 1, std::string::npos);
            section += '\n';
            continue;
        }
        out << (matches > 1 ? "Ambiguous" : "Invalid") << " command line parameter: \"" << item
            << "\"";
        out.endLine();
        allAccepted = false;
    }
    return allAccepted;
}

// Only text that does not start with a 32-bit number is refused; a number outside the entry's
// range is moved to the nearer end and still counts as accepted. With a range from 0, "-5" gives 0
// and a warning, whereas "99999999999" is a syntax error. Text after the digits is ignored.
bool readNumberValue(Reporter& out, const ParameterEntry& entry, const std::string& value,
                     std::int32_t& target) {
    std::size_t at = 0;
    std::int32_t number = 0;
    if (!readInteger(value, at, number)) {
        out << "Error: Invalid value syntax for " << entry.name << " [expected: number]";
        out.endLine();
        return false;
    }
    std::int32_t adjusted = number < entry.minimum   ? entry.minimum
                            : number > entry.maximum ? entry.maximum
                                                     : number;
    if (adjusted != number) {
        out << "Warning: Adjusting value " << number << " of " << entry.name << " to " << adjusted
            << " [range: " << entry.minimum << " to " << entry.maximum << "]";
        out.endLine();
    }
    target = adjusted;
    return true;
}

bool readSwitchValue(Reporter& out, const ParameterEntry& entry, const std::string& value,
                     bool& target) {
    // Only the first word is judged, so text after it does no harm. An empty value gives an empty
    // word and is rejected; a caller that wants to allow it must test beforehand.
    std::size_t start = skipWhiteSpace(value, 0);
    std::size_t end = start;
    while (end < value.size() && !isWhiteSpace(value[end]))
        ++end;
    std::string word = value.substr(start, end - start);
    std::string lower = word;
    for (char& c : lower)
        c = asciiLower(c);
    if (lower == "on" || lower == "off") {
        target = lower == "on";
        return true;
    }
    writeRejection(out, word, entry, " [expected: \"on\" or \"off\"]");
    return false;
}

bool readCellValue(Reporter& out, const ParameterEntry& entry, const std::string& value,
                   std::int32_t& first, std::int32_t& second) {
    std::size_t at = skipWhiteSpace(value, 0);
    // An empty value is accepted and leaves both members as they were.
    if (at == value.size())
        return true;
    // Parsed into locals first, so that a good X followed by a bad Y changes neither member.
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool wellFormed = readInteger(value, at, x);
    bool pair = false;
    if (wellFormed) {
        at = skipWhiteSpace(value, at);
        // After the first number only a comma may follow: "12 , 7" gives 12 and 7, but "12 7" is
        // rejected. What comes after the second number is not looked at.
        if (at < value.size()) {
            pair = value[at] == ',';
            ++at;
            wellFormed = pair && readInteger(value, at, y);
        }
    }
    if (!wellFormed) {
        writeRejection(out, value, entry, " [expected: I or X,Y]");
        return false;
    }
    // A single number leaves the second member as an earlier source set it.
    first = x;
    if (pair)
        second = y;
    return true;
}

bool readMovesValue(Reporter& out, const std::string& value, bool& fewest) {
    // Serves only to give writeRejection a name to print; its kind and range are not used.
    static constexpr ParameterEntry Moves = {"Moves", ParameterKind::Text, 0, 0};
    const std::size_t start = skipWhiteSpace(value, 0);
    std::size_t end = start;
    while (end < value.size() && !isWhiteSpace(value[end]))
        ++end;
    if (start == end)
        return true;
    const std::string word = value.substr(start, end - start);
    std::string lower = word;
    for (char& c : lower)
        c = asciiLower(c);
    if (lower == "any" || lower == "fewest") {
        fewest = lower == "fewest";
        return true;
    }
    writeRejection(out, word, Moves, " [expected: \"any\" or \"fewest\"]");
    return false;
}

bool readGeneralSettings(Reporter& out, std::istream& ini, GeneralSettings& general) {
    static constexpr ParameterEntry PuzzleSeconds = {"PuzzleSeconds", ParameterKind::Number, 0,
                                                     PuzzleSecondsMaximum};
    static constexpr ParameterEntry GroupBound = {"GroupBound", ParameterKind::Switch, 0, 1};
    static constexpr ParameterEntry StrongBound = {"StrongBound", ParameterKind::Switch, 0, 1};
    static constexpr ParameterEntry Threads = {"Threads", ParameterKind::Number, 0, ThreadsMaximum};
    IniReader reader(ini);
    reader.selectSection("General");
    bool accepted = true;
    std::string value;
    // An empty value is the same as none: the key keeps its default.
    auto number = [&](const ParameterEntry& entry, std::uint32_t& target) {
        // The value goes through a signed local because readNumberValue works on signed numbers.
        // The entries passed here have a minimum of 0, so the cast to unsigned never meets a
        // negative number.
        if (!reader.find(entry.name, value) || skipWhiteSpace(value, 0) == value.size())
            return;
        std::int32_t read = 0;
        if (readNumberValue(out, entry, value, read))
            target = static_cast<std::uint32_t>(read);
        else
            accepted = false;
    };
    number(PuzzleSeconds, general.puzzleSeconds);
    // Taken as it stands, so an empty value does replace the name, unlike the numbers and switches
    // here.
    if (reader.find("SolutionFileName", value))
        general.solutionFileName = value;
    // The reader stands to the left of && on purpose: the other way round, an earlier rejection
    // would skip the call, and this value would be neither read nor reported.
    if (reader.find(GroupBound.name, value) && skipWhiteSpace(value, 0) != value.size())
        accepted = readSwitchValue(out, GroupBound, value, general.groupBound) && accepted;
    if (reader.find(StrongBound.name, value) && skipWhiteSpace(value, 0) != value.size())
        accepted = readSwitchValue(out, StrongBound, value, general.strongBound) && accepted;
    number(Threads, general.threads);
    if (reader.find("Moves", value))
        accepted = readMovesValue(out, value, general.fewestMoves) && accepted;
    return accepted;
}

bool applySetupSections(Reporter& out, std::istream& source, RunSettings& settings) {
    IniReader reader(source);
    // The order decides who wins: the build's own section is added second, so its keys replace the
    // same keys of [Setup] wherever the two stand in the source. Settings whose keys are in
    // neither section are not touched, which lets several sources be applied to one RunSettings in
    // turn.
    reader.selectSection("Setup");
    reader.selectSection(BuildSetupSection);

    bool accepted = true;
    std::string value;
    auto number = [&](ParameterIndex index, std::int32_t& target) {
        // There is no test for an empty value here, so a number or switch key with nothing after
        // it is an error, while in [General] it keeps the default.
        if (reader.find(ParameterTable[index].name, value))
            accepted = readNumberValue(out, ParameterTable[index], value, target) && accepted;
    };
    auto flag = [&](ParameterIndex index, bool& target) {
        if (reader.find(ParameterTable[index].name, value))
            accepted = readSwitchValue(out, ParameterTable[index], value, target) && accepted;
    };

    number(ParamAvailableMemoryMBytes, settings.availableMemoryMBytes);
    number(ParamPushesPerProgressDisplay, settings.pushesPerProgressDisplay);
    number(ParamDeadEndGroupSize, settings.deadEndGroupSize);
    number(ParamOptimizationLevel, settings.optimizationLevel);
    number(ParamStateStoragePeriod, settings.storagePeriod);
    number(ParamMinPushes, settings.minPushes);
    number(ParamMaxPushes, settings.maxPushes);
    if (reader.find(ParameterTable[ParamLabel].name, value))
        settings.label = value;
    flag(ParamPallLog, settings.pallLog);
    if (reader.find(ParameterTable[ParamTerminationCell].name, value))
        accepted = readCellValue(out, ParameterTable[ParamTerminationCell], value,
                                 settings.terminationX, settings.terminationY) &&
                   accepted;
    flag(ParamDynamicOptimization, settings.dynamicOptimization);
    return accepted;
}

} // namespace kravix
