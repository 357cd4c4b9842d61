/*
 * Checks how an INI text is cut into lines, headers and keys, and which value a lookup gives in
 * the end. Tables of single lines test the two parsers on their own. The later tests run whole
 * texts from string streams through readLogFileName or an IniReader, where selectSection comes
 * before the lookups because it decides which sections supply the values.
 */
#include "driver/ini_reader.h"
#include "text/text_lines.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace kravix {
namespace {

struct HeaderCase {
    const char* line;
    bool header;
    const char* name;
};

TEST(IniReaderLines, SectionHeaders) {
    const HeaderCase cases[] = {
        {"[Setup]", true, "Setup"},
        {"  \t[Setup16Bit]", true, "Setup16Bit"},
        {"[Setup   ]", true, "Setup"},
        {"[Setup] trailing text ; ignored", true, "Setup"},
        {"[]", true, ""},
        {"[ ]", true, ""},
        {"[Setup", false, ""},
        {"[Setup   ", false, ""},
        {"[Set up]", false, ""},
        {"[Set_up]", false, ""},
        {"[Setup-1]", false, ""},
        {"x[Setup]", false, ""},
        {"", false, ""},
        {";[Setup]", false, ""},
    };
    for (const HeaderCase& c : cases) {
        // A starting text that no case expects shows that "[]" really sets the name to empty
        // instead of leaving it alone.
        std::string name = "unchanged";
        EXPECT_EQ(parseSectionHeader(c.line, name), c.header) << c.line;
        if (c.header) {
            EXPECT_EQ(name, c.name) << c.line;
        }
    }
}

struct KeyCase {
    const char* line;
    bool keyLine;
    const char* key;
    const char* value;
};

TEST(IniReaderLines, KeyLines) {
    // One blank or tab after '=' is dropped and the rest kept: "MinPushes =  25" gives " 25".
    // Without '=' a key counts only when nothing but blanks follow, so "Key   " is a key line and
    // "MinPushes 25" is not.
    const KeyCase cases[] = {
        {"MinPushes=25", true, "MinPushes", "25"},
        {"MinPushes =  25", true, "MinPushes", " 25"},
        {"MinPushes=\t25", true, "MinPushes", "25"},
        {"  Label=My level  ", true, "Label", "My level  "},
        {"Label=", true, "Label", ""},
        {"Label=10 ; ten", true, "Label", "10 ; ten"},
        {"_PallLog=on", true, "_PallLog", "on"},
        {"Key   ", true, "Key", ""},
        {"a1b2=x=y", true, "a1b2", "x=y"},
        {"MinPushes", false, "", ""},
        {"MinPushes 25", false, "", ""},
        {"Min_Pushes=3", false, "", ""},
        {"1Key=3", false, "", ""},
        {"; MinPushes=3", false, "", ""},
        {"# MinPushes=3", false, "", ""},
        {"[Setup]", false, "", ""},
        {"", false, "", ""},
        {"   ", false, "", ""},
    };
    for (const KeyCase& c : cases) {
        std::string key, value;
        EXPECT_EQ(parseKeyLine(c.line, key, value), c.keyLine) << c.line;
        if (c.keyLine) {
            EXPECT_EQ(key, c.key) << c.line;
            EXPECT_EQ(value, c.value) << c.line;
        }
    }
}

// Maps a missing key to a marker, so that a failed lookup can't be mistaken for an empty value.
std::string lookUp(const IniReader& reader, const std::string& key) {
    std::string value;
    return reader.find(key, value) ? value : "<absent>";
}

TEST(IniReader, SectionsAreSelectedWithoutRegardToCase) {
    std::istringstream text("MinPushes=1\n"
                            "[setup]\nMinPushes=2\nminpushes=7\n"
                            "[Other]\nMaxPushes=3\n"
                            "[SETUP]\nLabel=Second section\n"
                            "[Setup\nStateStoragePeriod=4\n");
    IniReader reader(text);
    reader.selectSection("Setup");
    EXPECT_EQ(lookUp(reader, "MinPushes"), "2");
    EXPECT_EQ(lookUp(reader, "minpushes"), "7");
    EXPECT_EQ(lookUp(reader, "MaxPushes"), "<absent>");
    EXPECT_EQ(lookUp(reader, "Label"), "Second section");
    // The line without ']' is no header, so the second [SETUP] section goes on below it.
    EXPECT_EQ(lookUp(reader, "StateStoragePeriod"), "4");
    // Only section names ignore case. MinPushes and minpushes are two keys with the values 2 and
    // 7, and this third spelling matches neither.
    EXPECT_EQ(lookUp(reader, "MINPUSHES"), "<absent>");
}

TEST(IniReader, LaterLinesAndLaterSectionsReplaceEarlierValues) {
    std::istringstream text("[Setup16Bit]\nMinPushes=16\n"
                            "[Setup]\nMinPushes=1\nMinPushes=2\nMaxPushes=9\n"
                            "[Setup8Bit]\nMinPushes=8\n");
    IniReader reader(text);
    reader.selectSection("Setup");
    EXPECT_EQ(lookUp(reader, "MinPushes"), "2");
    // Selections add up: Setup16Bit replaces MinPushes with 16, though it stands earlier in the
    // file, while MaxPushes stays 9 from Setup. The order of the calls decides, not that of the
    // sections.
    reader.selectSection("Setup16Bit");
    EXPECT_EQ(lookUp(reader, "MinPushes"), "16");
    EXPECT_EQ(lookUp(reader, "MaxPushes"), "9");
    reader.selectSection("setup");
    EXPECT_EQ(lookUp(reader, "MinPushes"), "2");
}

TEST(IniReader, CarriageReturnBeforeLineFeedBelongsToTheLineEnd) {
    std::istringstream text("[General]\r\nLogFileName=run.log\r\n[Setup]\r\nLabel=a b\r\r\n"
                            "MaxPushes=5\r");
    EXPECT_EQ(readLogFileName(text), "run.log");
    // The stream is passed on with no rewind here, so [Setup] must still be found after
    // readLogFileName has read from it.
    IniReader reader(text);
    reader.selectSection("Setup");
    // Only one carriage return goes with the line end, so the first of the two after "a b" stays
    // in the value.
    EXPECT_EQ(lookUp(reader, "Label"), "a b\r");
    EXPECT_EQ(lookUp(reader, "MaxPushes"), "5");
}

TEST(IniReader, AByteOrderMarkAtTheStartIsSkipped) {
    // Just one complete mark at the very start is skipped. The bytes of a second or partial mark
    // stay in front of [General], so that line is no header and the name isn't found.
    const struct {
        const char* text;
        const char* name;
    } cases[] = {
        {"\xEF\xBB\xBF[General]\nLogFileName=run.log\n", "run.log"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF[General]\nLogFileName=run.log\n", ""},
        {"\xEF\xBB[General]\nLogFileName=run.log\n", ""},
        {"\xEF\xBB", ""},
        {"[General]\n\xEF\xBB\xBFLogFileName=run.log\n", ""},
    };
    for (const auto& c : cases) {
        std::istringstream text(c.text);
        EXPECT_EQ(readLogFileName(text), c.name) << c.text;
    }
    // A partial mark stays part of the text.
    std::istringstream partial("\xEF\xBBx=1\n");
    skipByteOrderMark(partial);
    std::string line;
    ASSERT_TRUE(readTextLine(partial, line));
    EXPECT_EQ(line, "\xEF\xBBx=1");
}

TEST(IniReader, LogFileNameComesFromGeneralOnly) {
    const struct {
        const char* text;
        const char* name;
    } cases[] = {
        {"", ""},
        {"[General]\n", ""},
        {"[General]\nLogFileName=\n", ""},
        {"[general]\nLogFileName= my run.log\n", "my run.log"},
        {"[Setup]\nLogFileName=setup.log\n", ""},
        {"LogFileName=top.log\n[General]\n", ""},
        {"[General]\nlogfilename=x.log\n", ""},
    };
    for (const auto& c : cases) {
        std::istringstream text(c.text);
        EXPECT_EQ(readLogFileName(text), c.name) << c.text;
    }
}

TEST(IniReader, ArbitraryBytesGiveADefinedResult) {
    std::string bytes;
    unsigned state = 12345;
    for (int i = 0; i < 200000; ++i) {
        state = state * 1103515245u + 12345u;
        bytes += static_cast<char>(state >> 16);
    }
    // The length is given because the text holds zero bytes, where a plain C string would end. The
    // leading line feed closes the last random line so that [Setup] starts a new one, and being
    // last, this Label replaces any earlier one. Its value is the final 8 of the 23 bytes.
    const std::string last("\n[Setup]\nLabel=\xff\x00\x80 end\0", 23);
    bytes += last;
    std::istringstream text(bytes);
    IniReader reader(text);
    reader.selectSection("Setup");
    std::string value;
    ASSERT_TRUE(reader.find("Label", value));
    EXPECT_EQ(value, std::string("\xff\x00\x80 end\0", 8));
}

} // namespace
} // namespace kravix
