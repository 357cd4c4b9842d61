/*
 * Checks how settings are read from text: single values, abbreviated command line items, [Setup]
 * sections, the [General] section and the usage text. Command line items are turned into the text
 * of a [Setup] section, and that text goes through the same section reader as text written by
 * hand. Most tests walk a table of inputs with the expected result, stored value and exact
 * message, giving each row a fresh Capture so that messages cannot mix. Targets start with known
 * values, because a rejected input must report an error and leave its target unchanged. A number
 * outside its range is instead adjusted with a warning and still counts as accepted.
 */
#include "driver/parameters.h"
#include "report/reporter.h"
#include "types.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

namespace kravix {
namespace {

// A Reporter over two string streams; the log copy must always equal the console copy.
struct Capture {
    // Both streams stand before the Reporter because members are constructed in order of
    // declaration, and the Reporter is built from them.
    std::ostringstream screen;
    std::ostringstream log;
    Reporter out{screen, log};
    // Returns what has been printed since the Capture was made and clears nothing, so a Capture
    // used for several calls holds the messages of them all. Each call also compares the two
    // streams.
    std::string text() {
        EXPECT_EQ(screen.str(), log.str());
        return screen.str();
    }
};

TEST(ParameterTable, LimitsFollowTheBuild) {
    // These maxima are compared with named constants, not plain numbers, since they depend on the
    // Infinity of the build.
    EXPECT_EQ(ParameterTable[ParamStateStoragePeriod].maximum, StoragePeriodMaximum);
    EXPECT_EQ(ParameterTable[ParamMinPushes].maximum, PushMaximum);
    EXPECT_EQ(ParameterTable[ParamMaxPushes].maximum, PushMaximum);
    EXPECT_EQ(RunSettings().maxPushes, PushMaximum);
    // The largest push limit stays one below Infinity, so no accepted push limit can equal it. The
    // storage period, in contrast, may reach Infinity itself.
    EXPECT_EQ(PushMaximum, static_cast<std::int32_t>(Infinity) - 1);
    EXPECT_EQ(StoragePeriodMaximum, static_cast<std::int32_t>(Infinity));
    EXPECT_EQ(ParameterTable[ParamPushesPerProgressDisplay].minimum, 2);
}

// For a rejected value, stored repeats the starting value of the target, which shows that nothing
// was written.
struct NumberCase {
    const char* value;
    bool accepted;
    std::int32_t stored;
    const char* message;
};

TEST(ValueSyntax, Numbers) {
    const ParameterEntry& entry = ParameterTable[ParamDeadEndGroupSize];
    // Leading blanks and a sign directly before the digits are allowed, and text after the digits
    // is ignored, so " 12abc" gives 12. Range and syntax are separate matters: 2147483647 fits a
    // signed 32-bit number and is adjusted to 255 with a warning, while 2147483648 does not fit
    // and is a syntax error, just like "abc" or an empty value.
    const NumberCase cases[] = {
        {"4", true, 4, ""},
        {"  +7", true, 7, ""},
        {" 12abc", true, 12, ""},
        {"10 ; ten", true, 10, ""},
        {"300", true, 255,
         "Warning: Adjusting value 300 of DeadEndGroupSize to 255 [range: 1 to 255]\n"},
        {"-3", true, 1, "Warning: Adjusting value -3 of DeadEndGroupSize to 1 [range: 1 to 255]\n"},
        {"2147483647", true, 255,
         "Warning: Adjusting value 2147483647 of DeadEndGroupSize to 255 [range: 1 to 255]\n"},
        {"-2147483648", true, 1,
         "Warning: Adjusting value -2147483648 of DeadEndGroupSize to 1 [range: 1 to 255]\n"},
        {"2147483648", false, 99,
         "Error: Invalid value syntax for DeadEndGroupSize [expected: number]\n"},
        {"-2147483649", false, 99,
         "Error: Invalid value syntax for DeadEndGroupSize [expected: number]\n"},
        {"abc", false, 99, "Error: Invalid value syntax for DeadEndGroupSize [expected: number]\n"},
        {"", false, 99, "Error: Invalid value syntax for DeadEndGroupSize [expected: number]\n"},
        {"- 5", false, 99, "Error: Invalid value syntax for DeadEndGroupSize [expected: number]\n"},
        {"+", false, 99, "Error: Invalid value syntax for DeadEndGroupSize [expected: number]\n"},
    };
    for (const NumberCase& c : cases) {
        Capture capture;
        // No accepted row expects 99, so finding it afterwards means the target was not touched.
        std::int32_t target = 99;
        EXPECT_EQ(readNumberValue(capture.out, entry, c.value, target), c.accepted) << c.value;
        EXPECT_EQ(target, c.stored) << c.value;
        EXPECT_EQ(capture.text(), c.message) << c.value;
    }
}

TEST(ValueSyntax, NumberRangesOfTheTable) {
    // Each value lies just outside or well beyond one end of its parameter's range and must land
    // on that end. The two rows with 70000 need limits below that number, so a build with a larger
    // Infinity would need larger values here.
    const struct {
        ParameterIndex index;
        const char* value;
        std::int32_t stored;
    } cases[] = {
        {ParamPushesPerProgressDisplay, "1", 2},
        {ParamAvailableMemoryMBytes, "4096", 2047},
        {ParamAvailableMemoryMBytes, "0", 1},
        {ParamMinPushes, "-3", 0},
        {ParamMaxPushes, "70000", PushMaximum},
        {ParamStateStoragePeriod, "70000", StoragePeriodMaximum},
        {ParamOptimizationLevel, "256", 255},
    };
    for (const auto& c : cases) {
        Capture capture;
        // The MinPushes row also expects 0, so for that row it is the warning checked below that
        // shows the adjustment from -3.
        std::int32_t target = 0;
        EXPECT_TRUE(readNumberValue(capture.out, ParameterTable[c.index], c.value, target));
        EXPECT_EQ(target, c.stored) << ParameterTable[c.index].name;
        // Only the start of the warning is compared, because some of the maxima in the full text
        // change with the build.
        EXPECT_NE(capture.text().find("Warning: Adjusting value "), std::string::npos);
    }
}

TEST(ValueSyntax, Switches) {
    const ParameterEntry& entry = ParameterTable[ParamDynamicOptimization];
    // Only the first word counts, in upper or lower case: " oN  rest" is on, while "onn" is a
    // different word and is refused. The error quotes that word alone, so "  yes please" is
    // reported as "yes".
    const struct {
        const char* value;
        bool accepted;
        bool stored;
        const char* shownWord;
    } cases[] = {
        {"on", true, true, nullptr},        {"OFF", true, false, nullptr},
        {" oN  rest", true, true, nullptr}, {"Off\t", true, false, nullptr},
        {"no", false, false, "no"},         {"", false, false, ""},
        {"onn", false, false, "onn"},       {"  yes please", false, false, "yes"},
    };
    for (const auto& c : cases) {
        // Each value is tried over both starting states. With one state, a rejected value that
        // wrote the same state again would go unnoticed.
        for (bool before : {false, true}) {
            Capture capture;
            bool target = before;
            EXPECT_EQ(readSwitchValue(capture.out, entry, c.value, target), c.accepted) << c.value;
            EXPECT_EQ(target, c.accepted ? c.stored : before) << c.value;
            std::string expected;
            // shownWord is null in the accepted rows, and building a std::string from a null
            // pointer is undefined, so the message is put together only for rejected values.
            if (!c.accepted)
                expected = std::string("Error: Value \"") + c.shownWord +
                           "\" of DynamicOptimization is invalid [expected: \"on\" or \"off\"]\n";
            EXPECT_EQ(capture.text(), expected) << c.value;
        }
    }
}

TEST(ValueSyntax, Cells) {
    const ParameterEntry& entry = ParameterTable[ParamTerminationCell];
    // One number sets the first target and leaves the second, so "17" gives 17 and 5. An empty or
    // blank value is accepted and changes neither. Text after a complete pair is ignored, as in
    // "3,4x", but after a single number anything other than a comma is an error. No range applies
    // here: -2 is stored as it stands.
    const struct {
        const char* value;
        bool accepted;
        std::int32_t first;
        std::int32_t second;
    } cases[] = {
        {"17", true, 17, 5},     {"3,4", true, 3, 4},   {"3 , 4", true, 3, 4},
        {" 3 , 4 ", true, 3, 4}, {"", true, 9, 5},      {"   ", true, 9, 5},
        {"-2", true, -2, 5},     {"3,4x", true, 3, 4},  {"3;4", false, 9, 5},
        {"3 4", false, 9, 5},    {"3,", false, 9, 5},   {",4", false, 9, 5},
        {"x", false, 9, 5},      {"3,,4", false, 9, 5}, {"99999999999", false, 9, 5},
    };
    for (const auto& c : cases) {
        Capture capture;
        // The pair must change as a whole or not at all on failure. For "3," the 3 is readable,
        // yet first has to stay 9, so it may not be stored before the second number has been read.
        std::int32_t first = 9;
        std::int32_t second = 5;
        EXPECT_EQ(readCellValue(capture.out, entry, c.value, first, second), c.accepted) << c.value;
        EXPECT_EQ(first, c.first) << c.value;
        EXPECT_EQ(second, c.second) << c.value;
        std::string expected;
        if (!c.accepted)
            expected = std::string("Error: Value \"") + c.value +
                       "\" of TerminationCell is invalid [expected: I or X,Y]\n";
        EXPECT_EQ(capture.text(), expected) << c.value;
    }
}

struct MatchCase {
    const char* item;
    const char* line; ///< the line added to the section, or the message printed
    bool accepted;
};

TEST(CommandLine, AbbreviationMatching) {
    // A name may be cut to any beginning that fits one parameter, in either case. "m" fits
    // MinPushes and MaxPushes and is ambiguous, and the empty name in "=5" fits them all. The name
    // ends at "=" if there is one, otherwise at "/": "mi/25" works, but "l/x=y" looks for a
    // parameter called "l/x". LogFileName takes no part in matching, or "L" would not lead to
    // Label alone. Values are not judged at this stage, so "MinPushes=a/b=c" passes.
    const MatchCase cases[] = {
        {"A=1", "AvailableMemoryMBytes=1", true},
        {"P=2", "PushesPerProgressDisplay=2", true},
        {"de=3", "DeadEndGroupSize=3", true},
        {"O=4", "OptimizationLevel=4", true},
        {"S=5", "StateStoragePeriod=5", true},
        {"mi=6", "MinPushes=6", true},
        {"ma=7", "MaxPushes=7", true},
        {"L=x y", "Label=x y", true},
        {"T=3,4", "TerminationCell=3,4", true},
        {"dy=off", "DynamicOptimization=off", true},
        {"_=on", "_PallLog=on", true},
        {"a=1", "AvailableMemoryMBytes=1", true},
        {"DE=3", "DeadEndGroupSize=3", true},
        {"mi/25", "MinPushes=25", true},
        {"MINPUSHES=a/b=c", "MinPushes=a/b=c", true},
        {"la=a=b", "Label=a=b", true},
        {"l/x=y", "Invalid command line parameter: \"l/x=y\"", false},
        {"m=5", "Ambiguous command line parameter: \"m=5\"", false},
        {"d=5", "Ambiguous command line parameter: \"d=5\"", false},
        {"=5", "Ambiguous command line parameter: \"=5\"", false},
        {"/5", "Ambiguous command line parameter: \"/5\"", false},
        {"xyz=1", "Invalid command line parameter: \"xyz=1\"", false},
        {"MinPushes", "Invalid command line parameter: \"MinPushes\"", false},
        {"MinPushes25=3", "Invalid command line parameter: \"MinPushes25=3\"", false},
        {"LogFileName=x", "Invalid command line parameter: \"LogFileName=x\"", false},
        {"lo=x", "Invalid command line parameter: \"lo=x\"", false},
        {"", "Invalid command line parameter: \"\"", false},
    };
    for (const MatchCase& c : cases) {
        Capture capture;
        std::string section;
        EXPECT_EQ(buildCommandLineSection({c.item}, capture.out, section), c.accepted) << c.item;
        if (c.accepted) {
            // The section receives the full name in its table spelling, whatever was typed, since
            // the section reader knows neither abbreviations nor other letter cases.
            EXPECT_EQ(section, std::string("[Setup]\n") + c.line + "\n") << c.item;
            EXPECT_EQ(capture.text(), "");
        } else {
            // The heading is there even when no item was accepted, so the text is a valid, empty
            // section.
            EXPECT_EQ(section, "[Setup]\n") << c.item;
            EXPECT_EQ(capture.text(), std::string(c.line) + "\n") << c.item;
        }
    }
}

TEST(CommandLine, EveryItemIsReportedAndTheRestKeptInOrder) {
    Capture capture;
    std::string section;
    // A bad item does not end the loop over the items. The answer is false although two lines were
    // added, so a caller has to look at the answer and not at whether the section has content.
    EXPECT_FALSE(buildCommandLineSection({"ma=9", "m=1", "mi=2", "q=3"}, capture.out, section));
    EXPECT_EQ(section, "[Setup]\nMaxPushes=9\nMinPushes=2\n");
    EXPECT_EQ(capture.text(), "Ambiguous command line parameter: \"m=1\"\n"
                              "Invalid command line parameter: \"q=3\"\n");
}

// Applies section text on top of the given settings and returns the result. The settings are
// passed by value, so the caller's object stays as it was and can be compared or used again.
RunSettings applied(const std::string& text, Capture& capture, bool& accepted,
                    RunSettings settings = RunSettings()) {
    std::istringstream source(text);
    accepted = applySetupSections(capture.out, source, settings);
    return settings;
}

TEST(SetupSections, ShortAndFullNamesGiveTheSameSettings) {
    Capture shortCapture, fullCapture;
    std::string shortSection, fullSection;
    // ASSERT is used here because the rest of the test reads these sections and would mean nothing
    // without them.
    ASSERT_TRUE(buildCommandLineSection({"mi=25", "s=2", "de=4"}, shortCapture.out, shortSection));
    ASSERT_TRUE(
        buildCommandLineSection({"MinPushes=25", "StateStoragePeriod=2", "DeadEndGroupSize=4"},
                                fullCapture.out, fullSection));
    bool accepted = false;
    RunSettings a = applied(shortSection, shortCapture, accepted);
    EXPECT_TRUE(accepted);
    RunSettings b = applied(fullSection, fullCapture, accepted);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(a.minPushes, 25);
    EXPECT_EQ(a.storagePeriod, 2);
    EXPECT_EQ(a.deadEndGroupSize, 4);
    EXPECT_EQ(b.minPushes, a.minPushes);
    EXPECT_EQ(b.storagePeriod, a.storagePeriod);
    EXPECT_EQ(b.deadEndGroupSize, a.deadEndGroupSize);
}

TEST(SetupSections, EveryParameterIsRead) {
    Capture capture;
    bool accepted = false;
    // The last two lines must have no effect and cause no message: LogFileName is not taken from
    // the section, and "minpushes" differs in case from the key MinPushes, so minPushes stays 5
    // and does not become 9.
    RunSettings s = applied("[Setup]\nAvailableMemoryMBytes=64\nPushesPerProgressDisplay=500\n"
                            "DeadEndGroupSize=2\nOptimizationLevel=3\nStateStoragePeriod=4\n"
                            "MinPushes=5\nMaxPushes=50\nLabel= Level one \n_PallLog=on\n"
                            "TerminationCell=2,3\nDynamicOptimization=off\n"
                            "LogFileName=ignored.log\nminpushes=9\n",
                            capture, accepted);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(s.availableMemoryMBytes, 64);
    EXPECT_EQ(s.pushesPerProgressDisplay, 500);
    EXPECT_EQ(s.deadEndGroupSize, 2);
    EXPECT_EQ(s.optimizationLevel, 3);
    EXPECT_EQ(s.storagePeriod, 4);
    EXPECT_EQ(s.minPushes, 5);
    EXPECT_EQ(s.maxPushes, 50);
    // Blanks before the label are dropped, but the one after it is kept.
    EXPECT_EQ(s.label, "Level one ");
    EXPECT_TRUE(s.pallLog);
    EXPECT_EQ(s.terminationX, 2);
    EXPECT_EQ(s.terminationY, 3);
    EXPECT_FALSE(s.dynamicOptimization);
}

TEST(SetupSections, TheBuildSectionWinsOverSetup) {
    Capture capture;
    bool accepted = false;
    // The build's own section comes first in the text, so a reader that let the last value win
    // would end with MinPushes=1. MaxPushes is absent from it and is therefore taken from [Setup]
    // as 7, while the 3 under [SetupOther] is ignored because that section name is unknown.
    const std::string text = std::string("[") + BuildSetupSection +
                             "]\nMinPushes=2\n[Setup]\nMinPushes=1\nMaxPushes=7\n"
                             "[Setup16Bit]\n[Setup8Bit]\n[SetupOther]\nMaxPushes=3\n";
    RunSettings s = applied(text, capture, accepted);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(s.minPushes, 2);
    EXPECT_EQ(s.maxPushes, 7);
}

TEST(SetupSections, AllMessagesOfASourceAppearInReadingOrder) {
    Capture capture;
    bool accepted = true;
    RunSettings before;
    before.minPushes = 4;
    // The keys stand in a different order from the messages expected below. Keys are looked up in
    // a fixed order, so PushesPerProgressDisplay is reported first although it is last in the
    // text, and _PallLog comes before TerminationCell.
    RunSettings s = applied("[Setup]\nDynamicOptimization=no\nTerminationCell=3;4\n"
                            "MinPushes=abc\n_PallLog=maybe\nDeadEndGroupSize=300\n"
                            "PushesPerProgressDisplay=1\n",
                            capture, accepted, before);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(capture.text(),
              "Warning: Adjusting value 1 of PushesPerProgressDisplay to 2 [range: 2 to "
              "2147483647]\n"
              "Warning: Adjusting value 300 of DeadEndGroupSize to 255 [range: 1 to 255]\n"
              "Error: Invalid value syntax for MinPushes [expected: number]\n"
              "Error: Value \"maybe\" of _PallLog is invalid [expected: \"on\" or \"off\"]\n"
              "Error: Value \"3;4\" of TerminationCell is invalid [expected: I or X,Y]\n"
              "Error: Value \"no\" of DynamicOptimization is invalid [expected: \"on\" or "
              "\"off\"]\n");
    // A false answer does not undo the rest: the rejected MinPushes keeps the 4 it had before,
    // while the adjusted DeadEndGroupSize is stored as 255.
    EXPECT_EQ(s.minPushes, 4);
    EXPECT_EQ(s.deadEndGroupSize, 255);
}

TEST(SetupSections, ASingleCellNumberKeepsTheEarlierSecondNumber) {
    Capture capture;
    bool accepted = false;
    RunSettings first = applied("[Setup]\nTerminationCell=3,4\n", capture, accepted);
    // The second call starts from the result of the first. TerminationCell=7 replaces the 3 and
    // leaves the 4, so the earlier second number remains in force, not the default.
    RunSettings second = applied("[Setup]\nTerminationCell=7\n", capture, accepted, first);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(second.terminationX, 7);
    EXPECT_EQ(second.terminationY, 4);
}

/// [General] of `ini` read, with the answer and the messages expected.
GeneralSettings readGeneral(const char* ini, bool accepted, const char* message) {
    Capture capture;
    std::istringstream source(ini);
    // Starts from the defaults, so a key that is missing, blank or rejected shows up in the result
    // as its default value.
    GeneralSettings general;
    EXPECT_EQ(readGeneralSettings(capture.out, source, general), accepted) << ini;
    EXPECT_EQ(capture.text(), message) << ini;
    return general;
}

struct GeneralNumberCase {
    const char* ini;
    bool accepted;
    std::uint32_t value;
    const char* message;
};

/// Reads [General] of each case and checks one number of it and the messages.
void expectGeneralNumbers(const std::vector<GeneralNumberCase>& cases,
                          std::uint32_t GeneralSettings::*number) {
    // The pointer to member picks the field to compare, which lets one loop serve every unsigned
    // number of the section. The answer and the messages are checked inside readGeneral.
    for (const auto& c : cases)
        EXPECT_EQ(readGeneral(c.ini, c.accepted, c.message).*number, c.value) << c.ini;
}

TEST(GeneralSection, PuzzleSecondsIsANumberOfSecondsOrNothing) {
    // A blank value counts as a missing key. The section name may be written in any case, but the
    // key may not: [general] is read, puzzleseconds is not. Of two equal keys the last one wins. A
    // negative number is adjusted to 0 with a warning and must not wrap round to a huge unsigned
    // one.
    expectGeneralNumbers(
        {
            {"", true, 0, ""},
            {"[General]\nPuzzleSeconds=\n", true, 0, ""},
            {"[General]\nPuzzleSeconds=  \n", true, 0, ""},
            {"[General]\nPuzzleSeconds=0\n", true, 0, ""},
            {"[general]\nPuzzleSeconds= 30 ; half a minute\n", true, 30, ""},
            {"[General]\nPuzzleSeconds=5\nPuzzleSeconds=6\n", true, 6, ""},
            {"[General]\nPuzzleSeconds=-1\n", true, 0,
             "Warning: Adjusting value -1 of PuzzleSeconds to 0 [range: 0 to 4294967]\n"},
            {"[General]\nPuzzleSeconds=5000000\n", true, 4294967,
             "Warning: Adjusting value 5000000 of PuzzleSeconds to 4294967 [range: 0 to "
             "4294967]\n"},
            {"[General]\nPuzzleSeconds=soon\n", false, 0,
             "Error: Invalid value syntax for PuzzleSeconds [expected: number]\n"},
            {"[Setup]\nPuzzleSeconds=5\n", true, 0, ""},
            {"[General]\npuzzleseconds=5\n", true, 0, ""},
        },
        &GeneralSettings::puzzleSeconds);
    // The maximum is the largest number of whole seconds whose milliseconds fit in an unsigned
    // 32-bit number: 4294967 * 1000 is 4294967000, below 4294967295, and one second more would
    // overflow. The product is formed in 64 bits so that an overflow would show here instead of
    // wrapping.
    EXPECT_EQ(static_cast<std::uint64_t>(PuzzleSecondsMaximum) * 1000, 4294967000u);
}

TEST(GeneralSection, ThreadsIsACountOfThreadsWithOneAsDefault) {
    // Zero is a legal value and differs from a missing or blank key, which gives 1. Hence -2 is
    // adjusted to 0, the lower end of the range, while the unreadable "many" leaves the default of
    // 1.
    expectGeneralNumbers(
        {
            {"", true, 1, ""},
            {"[General]\nThreads=\n", true, 1, ""},
            {"[General]\nThreads=0\n", true, 0, ""},
            {"[General]\nThreads= 8 ; eight\n", true, 8, ""},
            {"[General]\nThreads=256\n", true, 256, ""},
            {"[General]\nThreads=300\n", true, 256,
             "Warning: Adjusting value 300 of Threads to 256 [range: 0 to 256]\n"},
            {"[General]\nThreads=-2\n", true, 0,
             "Warning: Adjusting value -2 of Threads to 0 [range: 0 to 256]\n"},
            {"[General]\nThreads=many\n", false, 1,
             "Error: Invalid value syntax for Threads [expected: number]\n"},
            {"[Setup]\nThreads=4\n", true, 1, ""},
            {"[General]\nthreads=4\n", true, 1, ""},
        },
        &GeneralSettings::threads);
}

TEST(GeneralSection, SolutionFileNameIsTakenWhole) {
    // Unlike the numbers and switches, a name is not cut at ";" or at a blank, since both may
    // belong to a file name. The blank before it and the carriage return of a Windows line ending
    // are removed.
    const struct {
        const char* ini;
        const char* name;
    } cases[] = {
        {"", ""},
        {"[General]\nSolutionFileName=\n", ""},
        {"[General]\nSolutionFileName= my solutions.sok ; kept\n", "my solutions.sok ; kept"},
        {"[General]\nSolutionFileName=a.sok\r\n[Setup]\nSolutionFileName=b.sok\n", "a.sok"},
        {"[General]\nsolutionfilename=c.sok\n", ""},
    };
    for (const auto& c : cases) {
        Capture capture;
        std::istringstream ini(c.ini);
        GeneralSettings general;
        EXPECT_TRUE(readGeneralSettings(capture.out, ini, general));
        EXPECT_EQ(general.solutionFileName, c.name) << c.ini;
        EXPECT_EQ(capture.text(), "");
    }
}

TEST(GeneralSection, SearchSwitchesAreOffByDefault) {
    // Each key in turn for KEY, read into its own field.
    const struct {
        const char* key;
        bool GeneralSettings::*field;
    } keys[] = {{"GroupBound", &GeneralSettings::groupBound},
                {"StrongBound", &GeneralSettings::strongBound},
                {"TunnelMacros", &GeneralSettings::tunnelMacros},
                {"CorralPruning", &GeneralSettings::corralPruning}};
    // KEY stands for the key under test and "lowercase" for the same key in small letters, which
    // must not be recognised. The value is judged by its first word, so "o n" is refused and
    // reported as "o". PuzzleSeconds is read before the switches, which is why its error comes
    // first even though it stands later in the text.
    const struct {
        const char* ini;
        bool accepted;
        bool on;
        const char* message;
    } cases[] = {
        {"", true, false, ""},
        {"[General]\nKEY=\n", true, false, ""},
        {"[General]\nKEY= \t\n", true, false, ""},
        {"[General]\nKEY=off\n", true, false, ""},
        {"[General]\nKEY=On ; the stronger search\n", true, true, ""},
        {"[General]\nKEY= ON\n", true, true, ""},
        {"[General]\nKEY=on\nKEY=OFF\n", true, false, ""},
        {"[General]\nKEY=yes\n", false, false,
         "Error: Value \"yes\" of KEY is invalid [expected: \"on\" or \"off\"]\n"},
        {"[General]\nKEY=o n\n", false, false,
         "Error: Value \"o\" of KEY is invalid [expected: \"on\" or \"off\"]\n"},
        {"[General]\nKEY=1\nPuzzleSeconds=x\n", false, false,
         "Error: Invalid value syntax for PuzzleSeconds [expected: number]\n"
         "Error: Value \"1\" of KEY is invalid [expected: \"on\" or \"off\"]\n"},
        {"[Setup]\nKEY=on\n", true, false, ""},
        {"[General]\nlowercase=on\n", true, false, ""},
    };
    // Fills a row in for one key. The text is taken by value, so the table remains usable for the
    // next key.
    auto named = [](std::string text, const std::string& key) {
        std::string lower = key;
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values other than EOF.
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Each pass searches again from the start, and the loop ends because no key contains the
        // placeholder it replaces. The lengths 9 and 3 are those of "lowercase" and "KEY" and must
        // change along with them.
        for (std::size_t at; (at = text.find("lowercase")) != std::string::npos;)
            text.replace(at, 9, lower);
        for (std::size_t at; (at = text.find("KEY")) != std::string::npos;)
            text.replace(at, 3, key);
        return text;
    };
    for (const auto& k : keys)
        for (const auto& c : cases) {
            const std::string ini = named(c.ini, k.key);
            const std::string message = named(c.message, k.key);
            EXPECT_EQ(readGeneral(ini.c_str(), c.accepted, message.c_str()).*k.field, c.on) << ini;
        }
    // The keys are read apart: one never switches another, and each is read whatever another
    // holds; the rejected values are reported in the order in which the keys are read.
    for (const auto& k : keys) {
        const std::string ini = std::string("[General]\n") + k.key + "=on\n";
        const GeneralSettings general = readGeneral(ini.c_str(), true, "");
        // Identity is tested by address, so both loops must bind references to the elements of
        // keys. With copies the addresses would never match.
        for (const auto& other : keys)
            EXPECT_EQ(general.*other.field, &other == &k) << ini << other.key;
    }
    EXPECT_TRUE(readGeneral("[General]\nTunnelMacros=on\nGroupBound=on\n", true, "").groupBound);
    // The text names CorralPruning first, but the errors follow the order of reading: GroupBound,
    // TunnelMacros, CorralPruning. The returned settings are not needed here.
    readGeneral("[General]\nCorralPruning=1\nGroupBound=2\nTunnelMacros=3\n", false,
                "Error: Value \"2\" of GroupBound is invalid [expected: \"on\" or \"off\"]\n"
                "Error: Value \"3\" of TunnelMacros is invalid [expected: \"on\" or \"off\"]\n"
                "Error: Value \"1\" of CorralPruning is invalid [expected: \"on\" or \"off\"]\n");
}

TEST(GeneralSection, MovesIsAnyByDefaultOrFewest) {
    // Follows the same rules as the switches, with the words "any" and "fewest" in place of "off"
    // and "on", so "on" is an error here. Moves is read after GroupBound, as the order of the two
    // errors shows.
    const struct {
        const char* ini;
        bool accepted;
        bool fewest;
        const char* message;
    } cases[] = {
        {"", true, false, ""},
        {"[General]\nMoves=\n", true, false, ""},
        {"[General]\nMoves=any\n", true, false, ""},
        {"[General]\nMoves= Fewest ; players' count\n", true, true, ""},
        {"[General]\nMoves=fewest\nMoves=ANY\n", true, false, ""},
        {"[General]\nMoves=few\n", false, false,
         "Error: Value \"few\" of Moves is invalid [expected: \"any\" or \"fewest\"]\n"},
        {"[General]\nMoves=on\nGroupBound=yes\n", false, false,
         "Error: Value \"yes\" of GroupBound is invalid [expected: \"on\" or \"off\"]\n"
         "Error: Value \"on\" of Moves is invalid [expected: \"any\" or \"fewest\"]\n"},
        {"[Setup]\nMoves=fewest\n", true, false, ""},
        {"[General]\nmoves=fewest\n", true, false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readGeneral(c.ini, c.accepted, c.message).fewestMoves, c.fewest) << c.ini;
}

TEST(GeneralSection, ItsKeysAreNoCommandLineNames) {
    // Even the full, correctly spelled names are refused, because command line items can only
    // become lines of [Setup]. If these keys took part in matching, short forms in use would turn
    // ambiguous: "s" would also fit SolutionFileName and StrongBound, and "t" would also fit
    // Threads and TunnelMacros.
    Capture capture;
    std::string section;
    // "p" still names PushesPerProgressDisplay alone.
    EXPECT_FALSE(buildCommandLineSection({"PuzzleSeconds=1", "SolutionFileName=s.sok",
                                          "GroupBound=on", "StrongBound=on", "TunnelMacros=on",
                                          "CorralPruning=on", "Threads=2", "Moves=fewest", "p=5"},
                                         capture.out, section));
    EXPECT_EQ(capture.text(), "Invalid command line parameter: \"PuzzleSeconds=1\"\n"
                              "Invalid command line parameter: \"SolutionFileName=s.sok\"\n"
                              "Invalid command line parameter: \"GroupBound=on\"\n"
                              "Invalid command line parameter: \"StrongBound=on\"\n"
                              "Invalid command line parameter: \"TunnelMacros=on\"\n"
                              "Invalid command line parameter: \"CorralPruning=on\"\n"
                              "Invalid command line parameter: \"Threads=2\"\n"
                              "Invalid command line parameter: \"Moves=fewest\"\n");
    EXPECT_EQ(section, "[Setup]\nPushesPerProgressDisplay=5\n");
}

TEST(Usage, ListsEveryParameterButLogFileName) {
    std::ostringstream console;
    // The whole text is compared, so a new or renamed parameter has to be entered here too. The
    // short forms in the printed example, "mi", "s" and "de", hold only while each fits a single
    // parameter. LogFileName is left out of the list, in line with its refusal on the command
    // line.
    printUsage(console);
    const std::string program = ProgramName;
    EXPECT_EQ(console.str(),
              "Usage: " + program +
                  " layout_filename <param=value> <param=value>...\n"
                  "    where 'param' is one of the parameters listed below and 'value' is the\n"
                  "    desired value. 'param' is not case sensitive and may be given in\n"
                  "    shorthand by including only as many letters as necessary to uniquely\n"
                  "    identify it. The following two examples are equivalent:\n" +
                  program + " puzzle.txt MinPushes=25 StateStoragePeriod=2 DeadEndGroupSize=4\n" +
                  program +
                  " puzzle.txt mi=25 s=2 de=4\n"
                  "\n"
                  "-- Parameters --\n"
                  "AvailableMemoryMBytes\nPushesPerProgressDisplay\nDeadEndGroupSize\n"
                  "OptimizationLevel\nStateStoragePeriod\nMinPushes\nMaxPushes\nLabel\n"
                  "TerminationCell\nDynamicOptimization\n_PallLog\n");
}

} // namespace
} // namespace kravix
