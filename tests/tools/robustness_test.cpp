// Arbitrary bytes and very long lines: every tool ends by itself, with a status of its own, and
// what it writes keeps its record size. The runs are bounded, so a hang shows as a signal.
#include "tool_run.h"

#include <random>

namespace tooltest {
namespace {

// Holds a maker function rather than the bytes, so a buffer of up to 4 MiB exists only while the
// test that asked for it runs.
struct Input {
    const char* name;
    Bytes (*make)();
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Input;
// failures then show the name instead of raw object bytes.
void PrintTo(const Input& input, std::ostream* os) {
    *os << input.name;
}

Bytes randomBytes(std::size_t size, unsigned seed) {
    // The standard fixes the output of mt19937, so a seed gives the same bytes on every run and a
    // failure can be repeated.
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(random());
    return bytes;
}

// Mostly level characters, so that levels of every shape form and end in every way.
Bytes randomLevelText(std::size_t size, unsigned seed) {
    static const char alphabet[] = "      ######....$$$$**@@++\n\n\n\n;-\r";
    std::mt19937 random(seed);
    // Both bounds are inclusive and sizeof counts the closing zero: 33 characters make sizeof 34,
    // so the last index is 32. Repeated characters weight the choice; 4 of 33 are newlines, which
    // makes lines of about seven characters.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    Bytes bytes(size);
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(alphabet[pick(random)]);
    return bytes;
}

constexpr std::size_t LongLine = 4u << 20;

const Input Inputs[] = {
    {"RandomBytes", [] { return randomBytes(1u << 20, 1); }},
    {"RandomShortFile", [] { return randomBytes(1000, 2); }},
    {"RandomLevelText", [] { return randomLevelText(1u << 20, 3); }},
    {"LongWallLine", [] { return Bytes(LongLine, '#'); }},
    {"LongSpacesThenCell",
     [] {
         Bytes bytes(LongLine, ' ');
         bytes.push_back('@');
         bytes.push_back('\n');
         return bytes;
     }},
    {"LongLevelCharacterLine",
     [] {
         Bytes bytes = randomLevelText(LongLine, 4);
         // Replacing line ends, ';' and '-' leaves one unbroken line of 4194304 grid characters.
         for (unsigned char& b : bytes)
             if (b == '\n' || b == ';' || b == '-' || b == '\r')
                 b = '$';
         return bytes;
     }},
    {"ManyRows",
     [] {
         Bytes bytes;
         // Two bytes a row, so halving the count gives 4 MiB again, now as 2097152 rows.
         for (std::size_t i = 0; i < LongLine / 2; ++i) {
             bytes.push_back('#');
             bytes.push_back('\n');
         }
         return bytes;
     }},
};

class Robustness : public ToolTest, public testing::WithParamInterface<Input> {
protected:
    // Uses EXPECT, so one tool's failure does not keep the others from running.
    void expectOrderlyEnd(const RunResult& result, const char* tool) {
        EXPECT_TRUE(result.exitedNormally) << tool << " ended by signal " << result.signal;
        EXPECT_TRUE(result.status == 0 || result.status == 1)
            << tool << " status " << result.status;
        EXPECT_EQ(result.err, "") << tool;
    }
};

TEST_P(Robustness, ToolsEndInOrder) {
    const Bytes input = GetParam().make();
    writeFile("input.bin", input);
    // rowpack is run without arguments, so it needs the same bytes under a fixed name.
    writeFile("lv.dat", input);

    RunResult gridpress = run(GRIDPRESS_PATH, {"input.bin"});
    expectOrderlyEnd(gridpress, "gridpress");
    EXPECT_EQ(readFile("output.bin").size() % 14, 0u);

    RunResult rowpack = run(ROWPACK_PATH);
    expectOrderlyEnd(rowpack, "rowpack");
    const std::size_t packed = readFile("levels.bit").size();
    EXPECT_EQ(packed % 3, 0u);
    // At most 100 records of three bytes.
    EXPECT_LE(packed, 300u);

    RunResult bytepeek = run(BYTEPEEK_PATH, {"input.bin"});
    expectOrderlyEnd(bytepeek, "bytepeek");
    EXPECT_EQ(bytepeek.status, 0);
    // 1000 bytes must give 1000 / 16 + 1 = 63 lines; an exact multiple of 16 still gets the extra
    // line.
    EXPECT_EQ(static_cast<std::size_t>(std::count(bytepeek.out.begin(), bytepeek.out.end(), '\n')),
              input.size() / 16 + 1);
}

// sokconvert reads any file; what it writes is a layout file whose every line is a comment, a
// grid row, or a line of a [Setup] section. A file without a board is refused and gets none.
TEST_P(Robustness, SokconvertWritesOnlyLayoutLines) {
    writeFile("input.bin", GetParam().make());
    RunResult sokconvert = run(SOKCONVERT_PATH, {"input.bin", "out.txt"});
    ASSERT_TRUE(sokconvert.exitedNormally) << "ended by signal " << sokconvert.signal;
    EXPECT_EQ(sokconvert.out, "");
    if (sokconvert.status == 1) {
        EXPECT_EQ(sokconvert.err, "sokconvert: input.bin holds no board\n");
        EXPECT_FALSE(exists("out.txt"));
        return;
    }
    EXPECT_EQ(sokconvert.status, 0);
    // Messages about skipped boards share this prefix, so the last occurrence marks the closing
    // line.
    const std::size_t closing = sokconvert.err.rfind("sokconvert: ");
    ASSERT_NE(closing, std::string::npos);
    EXPECT_NE(sokconvert.err.find(" written; ", closing), std::string::npos) << sokconvert.err;
    const Bytes written = readFile("out.txt");
    std::string line;
    std::size_t labels = 0, grids = 0;
    bool inGrid = false;
    for (unsigned char c : written) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        // The '#' test keeps a line of blanks from counting as a row; the empty() test must come
        // first because line[0] is read.
        const bool grid = !line.empty() && line.find_first_not_of("#@+$*. ") == std::string::npos &&
                          (line[0] == '#' || line[0] == ' ') && line.find('#') != std::string::npos;
        // Counts a board at the first row of a run, so its further rows add nothing.
        grids += grid && !inGrid ? 1 : 0;
        inGrid = grid;
        labels += line.rfind("Label=", 0) == 0 ? 1 : 0;
        EXPECT_TRUE(grid || line.empty() || line[0] == ';' || line == "[Setup]" ||
                    line.rfind("Label=", 0) == 0)
            << line.substr(0, 80);
        line.clear();
    }
    // Text left here would mean that the file does not end in a newline.
    EXPECT_EQ(line, "");
    EXPECT_EQ(grids, labels);
}

INSTANTIATE_TEST_SUITE_P(Inputs, Robustness, testing::ValuesIn(Inputs),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tooltest
