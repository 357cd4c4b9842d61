// Fuzz target: the INI reader and the parameters. The input serves three ways: as an INI file
// (its log file name and its setup sections applied to the defaults), line by line through the
// line rules of the reader, and as command-line items, one per line, which are matched to the
// parameter names and, when all are accepted, applied from the section they make.
#include "fuzz_support.h"

#include "driver/ini_reader.h"
#include "driver/parameters.h"
#include "report/reporter.h"
#include "text/text_lines.h"
#include "types.h"

#include <sstream>
#include <vector>

using namespace kravix;
using kravix::fuzz::require;

namespace {

constexpr std::size_t ItemBudget = 64;

void checkSettings(const RunSettings& s) {
    auto inRange = [](ParameterIndex index, std::int32_t value) {
        return value >= ParameterTable[index].minimum && value <= ParameterTable[index].maximum;
    };
    require(inRange(ParamAvailableMemoryMBytes, s.availableMemoryMBytes) &&
                inRange(ParamPushesPerProgressDisplay, s.pushesPerProgressDisplay) &&
                inRange(ParamDeadEndGroupSize, s.deadEndGroupSize) &&
                inRange(ParamOptimizationLevel, s.optimizationLevel) &&
                inRange(ParamStateStoragePeriod, s.storagePeriod) &&
                inRange(ParamMinPushes, s.minPushes) && inRange(ParamMaxPushes, s.maxPushes),
            "a number outside its range");
}

/// Every line the reader takes for a header or a key line must have their shape.
void checkLineRules(const std::string& text) {
    std::istringstream in(text);
    std::string line, name, key, value;
    while (readTextLine(in, line)) {
        if (parseSectionHeader(line, name)) {
            for (char c : name)
                require(isAsciiLetter(c) || isAsciiDigit(c), "a section name with a sign");
            require(!parseKeyLine(line, key, value), "a header that is also a key line");
        }
        if (parseKeyLine(line, key, value)) {
            require(!key.empty() && (isAsciiLetter(key[0]) || key[0] == '_'),
                    "a key that starts with neither a letter nor '_'");
            for (std::size_t i = 1; i < key.size(); ++i)
                require(isAsciiLetter(key[i]) || isAsciiDigit(key[i]), "a key with a sign");
            require(value.size() < line.size(), "a value longer than its line");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = kravix::fuzz::textOf(data, size);
    std::ostringstream screen, log;
    Reporter out(screen, log);

    std::istringstream ini(text);
    const std::string logName = readLogFileName(ini);
    require(logName.size() <= text.size(), "a log file name longer than the file");
    RunSettings settings;
    const bool accepted = applySetupSections(out, ini, settings);
    checkSettings(settings);
    require(accepted || !screen.str().empty(), "a rejected value without a message");
    require(screen.str() == log.str(), "console and log got different messages");
    // A second application over the same source reads the same values again.
    RunSettings again = settings;
    std::ostringstream quiet;
    Reporter second(quiet, quiet);
    applySetupSections(second, ini, again);
    require(again.label == settings.label && again.minPushes == settings.minPushes &&
                again.maxPushes == settings.maxPushes &&
                again.terminationX == settings.terminationX &&
                again.terminationY == settings.terminationY,
            "the same sections applied twice gave other values");

    checkLineRules(text);

    std::vector<std::string> items;
    std::istringstream lines(text);
    for (std::string item; items.size() < ItemBudget && std::getline(lines, item);)
        items.push_back(item);
    std::string section;
    if (buildCommandLineSection(items, out, section)) {
        std::istringstream commandLine(section);
        applySetupSections(out, commandLine, settings);
        checkSettings(settings);
    }
    require(section.rfind("[Setup]\n", 0) == 0, "a command-line section without its header");
    return 0;
}
