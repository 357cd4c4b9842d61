// rowpack end to end: the printed rows, the exit status and the exact bytes of "levels.bit".
#include "tool_run.h"

#include <array>

namespace tooltest {
namespace {

// Builds "lv.dat" dumps, runs rowpack on them and compares the printed rows, the exit status and
// the bytes of "levels.bit". Most tests derive all three from the row number: variedRow makes the
// input, while variedLine and variedBytes give the text and bytes expected for that row. These
// helpers share pattern and the same formula for the extra value, so a change to one must be made
// in the others. The tests then cut, spoil or extend the dump and work out which rows must still
// appear.
constexpr int Rows = 100;
constexpr int RowsPerBlock = 20;
// Each block has 7 + 20 * 19 = 387 bytes, and five blocks make 1935.
constexpr std::size_t DumpBytes = 1935;

// The tests also put other values in here, such as cells of 0 or an extra value of 255; dump
// narrows each to one byte.
struct Row {
    std::array<int, 18> cells; // 1 = bit set, 2 = bit clear
    int extra;
};

// "lv.dat" for 100 rows: 5 blocks of a 7-byte header and 20 rows of 18 cells and the extra value.
// The headers hold bytes that would be errors anywhere else, so reading them shows.
Bytes dump(const std::vector<Row>& rows) {
    Bytes bytes;
    for (int r = 0; r < Rows; ++r) {
        // A header goes before rows 0, 20, 40, 60 and 80. The vector must hold at least 100 rows.
        if (r % RowsPerBlock == 0)
            bytes.insert(bytes.end(), 7, 0xC8);
        for (int cell : rows[r].cells)
            bytes.push_back(static_cast<unsigned char>(cell));
        bytes.push_back(static_cast<unsigned char>(rows[r].extra));
    }
    return bytes;
}

// Row r of a varied dump: the cells spell a bit pattern of 18 bits, the extra value cycles.
unsigned pattern(int r) {
    // Unsigned multiplication wraps, so no row overflows. Row 0 gives 0 and row 1 gives 28403, or
    // 0x6EF3.
    return (static_cast<unsigned>(r) * 2654435761u >> 7) & 0x3FFFF;
}

Row variedRow(int r) {
    Row row{};
    // Cell 0 takes the highest bit, 17. For row 1 the cells start 2 2 2 1 1 2.
    for (int i = 0; i < 18; ++i)
        row.cells[i] = (pattern(r) >> (17 - i)) & 1 ? 1 : 2;
    // The remainder keeps the value below 64, the first one refused: row 10 gives 70 % 64 = 6.
    row.extra = (r * 7) % 64;
    return row;
}

std::vector<Row> variedRows() {
    std::vector<Row> rows;
    for (int r = 0; r < Rows; ++r)
        rows.push_back(variedRow(r));
    return rows;
}

// A count below 18 gives only the start of a row, as needed when the input ends inside it.
std::string cellText(int r, int cells) {
    std::string text;
    for (int i = 0; i < cells; ++i)
        text += (pattern(r) >> (17 - i)) & 1 ? "1" : "0";
    return text;
}

std::string variedLine(int r) {
    return cellText(r, 18) + "-" + std::to_string((r * 7) % 64) + "\n";
}

Bytes variedBytes(int r) {
    // The 18 cell bits sit above the 6 bits of the extra value. Row 1 gives 0x1BBCC7, written as
    // 1B BC C7.
    unsigned bits = pattern(r) << 6 | static_cast<unsigned>((r * 7) % 64);
    return {static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 8),
            static_cast<unsigned char>(bits)};
}

class RowpackTest : public ToolTest {
protected:
    RunResult pack(const std::vector<std::string>& args = {}) {
        RunResult result = run(ROWPACK_PATH, args);
        EXPECT_TRUE(result.exitedNormally);
        EXPECT_EQ(result.err, "");
        return result;
    }
};

TEST_F(RowpackTest, RowsPackToThreeBytes) {
    // The empty braces set all cells and the extra value to 0, so ones and zeroBytes keep an extra
    // value of 0.
    Row ones{}, alternating{}, clear{}, zeroBytes{};
    ones.cells.fill(1);
    for (int i = 0; i < 18; ++i)
        alternating.cells[i] = i % 2 == 0 ? 1 : 2;
    alternating.extra = 5;
    clear.cells.fill(2);
    clear.extra = 63;
    zeroBytes.cells.fill(0); // (0 - 1) XOR 1 is -2: all bits but the lowest set at each step
    struct Case {
        Row row;
        std::string line;
        Bytes bytes;
    };
    std::string minusTwos;
    for (int i = 0; i < 18; ++i)
        minusTwos += "-2";
    // In the second case the last two cells are 1 0 and the extra value 5 is 000101, which
    // together make 0x85.
    const Case cases[] = {
        {ones, "111111111111111111-0\n", {0xFF, 0xFF, 0xC0}},
        {alternating, "101010101010101010-5\n", {0xAA, 0xAA, 0x85}},
        {clear, "000000000000000000-63\n", {0x00, 0x00, 0x3F}},
        {zeroBytes, minusTwos + "-0\n", {0xFF, 0xFF, 0x80}},
    };
    for (const Case& c : cases) {
        // The same row fills the whole dump, so the expected text and bytes are one row repeated
        // 100 times.
        writeFile("lv.dat", dump(std::vector<Row>(Rows, c.row)));
        RunResult result = pack();
        std::string out;
        Bytes bytes;
        for (int r = 0; r < Rows; ++r) {
            out += c.line;
            bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.end());
        }
        EXPECT_EQ(result.out, out) << c.line;
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(readFile("levels.bit"), bytes) << c.line;
    }
}

TEST_F(RowpackTest, FullDumpGivesHundredLinesAndThreeHundredBytes) {
    Bytes input = dump(variedRows());
    ASSERT_EQ(input.size(), DumpBytes);
    input.insert(input.end(), 50, 0xFF); // bytes past the dump are not read
    writeFile("lv.dat", input);
    // The old file is longer than the 300 new bytes, so any remainder of it would show in the
    // comparison.
    writeFile("levels.bit", std::string(1000, 'x'));
    RunResult result = pack({"arguments", "are", "ignored"});
    std::string out;
    Bytes bytes;
    for (int r = 0; r < Rows; ++r) {
        out += variedLine(r);
        Bytes row = variedBytes(r);
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), Rows);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(readFile("levels.bit"), bytes);
    EXPECT_EQ(bytes.size(), 300u);
}

TEST_F(RowpackTest, ExtraValueOfSixtyFourOrMoreStops) {
    // 64 is the smallest value that does not fit in 6 bits and 255 the largest a byte holds. Row
    // 45 lies in the third block, so whole rows come before it.
    const std::pair<int, int> cases[] = {{0, 64}, {0, 255}, {45, 64}}; // row, extra value
    for (const auto& [badRow, extra] : cases) {
        std::vector<Row> rows = variedRows();
        rows[badRow].extra = extra;
        writeFile("lv.dat", dump(rows));
        RunResult result = pack();
        std::string out;
        Bytes bytes;
        for (int r = 0; r < badRow; ++r) {
            out += variedLine(r);
            Bytes row = variedBytes(r);
            bytes.insert(bytes.end(), row.begin(), row.end());
        }
        // The cells are printed before the extra value is refused, so the error follows them with
        // no dash or line feed. Nothing of this row reaches the output file.
        out += cellText(badRow, 18) + "Error: " + std::to_string(extra);
        EXPECT_EQ(result.out, out);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(readFile("levels.bit"), bytes);
    }
}

// A short dump stops at its first missing byte; the complete rows before it stay written.
TEST_F(RowpackTest, ShortInputStopsAtFirstMissingByte) {
    struct Case {
        std::size_t size;
        int completeRows;
        int cellsOfNextRow; // printed before the end was met
    };
    // The sizes end the input at chosen places: inside or after a header, after a whole row, after
    // ten cells, or just before an extra value. 387 + 2 is one full block and two bytes of the
    // next header, so 20 rows are complete.
    const Case cases[] = {
        {0, 0, 0},        {3, 0, 0},
        {7, 0, 0},        {7 + 19, 1, 0},
        {7 + 29, 1, 10},  {7 + 19 + 18, 1, 18},
        {387 + 2, 20, 0}, {DumpBytes - 1, 99, 18},
    };
    const Bytes full = dump(variedRows());
    for (const Case& c : cases) {
        writeFile("lv.dat", Bytes(full.begin(), full.begin() + static_cast<long>(c.size)));
        RunResult result = pack();
        std::string out;
        Bytes bytes;
        for (int r = 0; r < c.completeRows; ++r) {
            out += variedLine(r);
            Bytes row = variedBytes(r);
            bytes.insert(bytes.end(), row.begin(), row.end());
        }
        // The line feed is expected only after a partly printed row; otherwise the error starts
        // its own line.
        if (c.cellsOfNextRow > 0)
            out += cellText(c.completeRows, c.cellsOfNextRow) + "\n";
        out += "Error: lv.dat ends after " + std::to_string(c.size) + " of 1935 bytes\n";
        EXPECT_EQ(result.out, out) << c.size;
        EXPECT_EQ(result.status, 1) << c.size;
        EXPECT_EQ(readFile("levels.bit"), bytes) << c.size;
    }
}

TEST_F(RowpackTest, MissingInputLeavesOutputAlone) {
    // The old content must survive, so the output may not be opened for writing before the input
    // has been opened.
    writeFile("levels.bit", std::string("keep"));
    RunResult result = pack();
    EXPECT_EQ(result.out, "Cannot open lv.dat\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(readFile("levels.bit"), (Bytes{'k', 'e', 'e', 'p'}));

    std::filesystem::create_directory(file("lv.dat"));
    result = pack();
    EXPECT_EQ(result.out, "Cannot open lv.dat\n");
    EXPECT_EQ(result.status, 1);
}

TEST_F(RowpackTest, OutputThatCannotBeCreatedStopsWithMessage) {
    writeFile("lv.dat", dump(variedRows()));
    // A folder under the output name makes the creation fail although the input is complete. The
    // message is the whole expected output, so no row may be printed before it.
    std::filesystem::create_directory(file("levels.bit"));
    RunResult result = pack();
    EXPECT_EQ(result.out, "Cannot create levels.bit\n");
    EXPECT_EQ(result.status, 1);
}

} // namespace
} // namespace tooltest
