// bytepeek end to end: the dump lines and the exit status.
#include "tool_run.h"

#include <sstream>

namespace tooltest {
namespace {

// Runs bytepeek on small files made for each test and compares its whole output and exit status.
// Each run goes through dump, which also checks that the tool ended normally and left its error
// output empty. The expected lines are put together from literal hex columns and counted blanks,
// so a change of one space in the layout fails the tests.
std::string spaces(std::size_t n) {
    return std::string(n, ' ');
}

// The 16 columns of a line that holds no bytes.
const std::string NoColumns = spaces(23) + "-" + spaces(24);

class BytepeekTest : public ToolTest {
protected:
    RunResult dump(const std::vector<std::string>& args) {
        RunResult result = run(BYTEPEEK_PATH, args);
        EXPECT_TRUE(result.exitedNormally);
        EXPECT_EQ(result.err, "");
        return result;
    }
};

TEST_F(BytepeekTest, WrongArgumentCountPrintsSyntax) {
    // The named file exists, so only the number of arguments can cause the refusal.
    writeFile("a.bin", std::string("abc"));
    const std::vector<std::vector<std::string>> argLists = {{}, {"a.bin", "a.bin"}};
    for (const auto& args : argLists) {
        RunResult result = dump(args);
        EXPECT_EQ(result.out, "Syntax: bytepeek [file]\n");
        EXPECT_EQ(result.status, 1);
    }
}

TEST_F(BytepeekTest, UnreadableFileFails) {
    std::filesystem::create_directory(file("folder"));
    // A folder exists but must give the same message as a missing file.
    for (const std::string name : {"missing.bin", "folder"}) {
        RunResult result = dump({name});
        EXPECT_EQ(result.out, "Cannot open " + name + "\n");
        EXPECT_EQ(result.status, 1);
    }
}

TEST_F(BytepeekTest, SmallFiles) {
    struct Case {
        const char* name;
        Bytes content;
        std::string out;
    };
    // A byte takes three characters, and a dash replaces the blank after the eighth. Five bytes
    // take 15 characters, so 8 blanks reach the dash at 23; after it come 24 blanks for the empty
    // half and 2 before the text.
    const Case cases[] = {
        {"empty", {}, "0000:  " + NoColumns + "  \n"},
        // 0x7F is shown as itself, 0x80 and 0x1F as dots.
        {"five bytes",
         {0x41, 0x7F, 0x80, 0x1F, 0x20},
         "0000:  41 7F 80 1F 20 " + spaces(8) + "-" + spaces(24 + 2) + "A\x7F.. \n"},
        // A size that is a multiple of 16 ends with a line that holds no bytes.
        {"sixteen bytes",
         {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'},
         "0000:  30 31 32 33 34 35 36 37-38 39 41 42 43 44 45 46   0123456789ABCDEF\n"
         "0010:  " +
             NoColumns + "  \n"},
        {"seventeen bytes",
         {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F', 0xFF},
         "0000:  30 31 32 33 34 35 36 37-38 39 41 42 43 44 45 46   0123456789ABCDEF\n"
         "0010:  FF " +
             spaces(20) + "-" + spaces(24 + 2) + ".\n"},
    };
    for (const Case& c : cases) {
        writeFile("file.bin", c.content);
        RunResult result = dump({"file.bin"});
        EXPECT_EQ(result.out, c.out) << c.name;
        EXPECT_EQ(result.status, 0) << c.name;
    }
}

TEST_F(BytepeekTest, OffsetsGrowToFiveDigits) {
    // 0x10003 bytes make 0x1000 full lines and one line of three bytes, so 0x1001 lines in all.
    Bytes content(0x10003);
    // The cast keeps the low byte of the index, so the values start again at 00 after every 256
    // bytes.
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<unsigned char>(i);
    writeFile("big.bin", content);
    RunResult result = dump({"big.bin"});
    EXPECT_EQ(result.status, 0);
    std::vector<std::string> lines;
    std::istringstream in(result.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 0x1001u);
    EXPECT_EQ(lines[0x0],
              "0000:  00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F   ................");
    EXPECT_EQ(lines[0x1],
              "0010:  10 11 12 13 14 15 16 17-18 19 1A 1B 1C 1D 1E 1F   ................");
    EXPECT_EQ(lines[0x2],
              "0020:  20 21 22 23 24 25 26 27-28 29 2A 2B 2C 2D 2E 2F    !\"#$%&'()*+,-./");
    EXPECT_EQ(lines[0x7],
              "0070:  70 71 72 73 74 75 76 77-78 79 7A 7B 7C 7D 7E 7F   pqrstuvwxyz{|}~\x7F");
    EXPECT_EQ(lines[0x8],
              "0080:  80 81 82 83 84 85 86 87-88 89 8A 8B 8C 8D 8E 8F   ................");
    EXPECT_EQ(lines[0xFFF],
              "FFF0:  F0 F1 F2 F3 F4 F5 F6 F7-F8 F9 FA FB FC FD FE FF   ................");
    // The fifth digit moves the rest of the line one place right. Three bytes take 9 characters
    // and 14 blanks bring the dash to its usual column.
    EXPECT_EQ(lines[0x1000], "10000:  00 01 02 " + spaces(14) + "-" + spaces(24 + 2) + "...");
}

} // namespace
} // namespace tooltest
