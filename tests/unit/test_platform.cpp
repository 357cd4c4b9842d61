/*
 * Exercises the platform layer against the real system: running a call on a stack of a requested
 * size, the local date line, appending to a file and the millisecond clock. The tests share no
 * state, and the file test works in a temporary folder that it removes at the end.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace kravix {
namespace {

// Each level holds a buffer the compiler cannot drop, so the depth needs far more than the
// usual 8 MB stack (about 64 MB).
int descend(int depth) {
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    if (depth == 0)
        return frame[0];
    // The frame is read after the inner call returns, so this is no tail call and every frame
    // stays live. The bracket is zero, both sides being the same narrowed depth, so each level
    // adds 1 and descend(3) gives 3.
    return descend(depth - 1) + 1 + (frame[0] - static_cast<char>(depth));
}

TEST(Platform, RunWithStackHoldsADeepRecursion) {
    const int depth = 4 * 65535;
    EXPECT_EQ(platform::runWithStack(std::size_t{1} << 30,
                                     [](const platform::StackGrant&) { return descend(depth); }),
              depth);
}

TEST(Platform, RunWithStackReturnsTheBodysResult) {
    int calls = 0;
    EXPECT_EQ(platform::runWithStack(1 << 20,
                                     [&](const platform::StackGrant&) {
                                         ++calls;
                                         return 7;
                                     }),
              7);
    EXPECT_EQ(calls, 1);
}

TEST(Platform, DateLineHasTheAsctimeLayout) {
    const std::string line = platform::localDateLine();
    // Has to stop the test on failure, because the substr calls and the loop below index the line
    // up to character 23.
    ASSERT_EQ(line.size(), 24u) << line;
    EXPECT_EQ(std::string("SunMonTueWedThuFriSat").find(line.substr(0, 3)) % 3, 0u) << line;
    EXPECT_EQ(std::string("JanFebMarAprMayJunJulAugSepOctNovDec").find(line.substr(4, 3)) % 3, 0u)
        << line;
    // Day of month padded with a space, then hh:mm:ss and a four-digit year.
    const std::string layout = "... ... Dd dd:dd:dd dddd";
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        const bool fits = layout[i] == 'd'   ? digit
                          : layout[i] == 'D' ? digit || line[i] == ' '
                                             : layout[i] == '.' || line[i] == layout[i];
        EXPECT_TRUE(fits) << line << " at " << i;
    }
}

TEST(Platform, AppendToFileCreatesThenAppends) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kravix-append-" + std::to_string(getpid()));
    std::filesystem::create_directory(dir);
    const std::string file = (dir / "a.log").string();
    EXPECT_TRUE(platform::appendToFile(file.c_str(), "one\n"));
    EXPECT_TRUE(platform::appendToFile(file.c_str(), std::string(100000, 'x') + "\n"));
    EXPECT_TRUE(platform::appendToFile(file.c_str(), ""));
    std::string text;
    {
        // Binary mode keeps the line ends as they were written, so a carriage return stays visible
        // to the comparison.
        std::ifstream in(file, std::ios::binary); // closed before the folder goes
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
#ifdef _WIN32
    const std::string lineEnd = "\r\n"; // the platform's text files
#else
    const std::string lineEnd = "\n";
#endif
    EXPECT_EQ(text, "one" + lineEnd + std::string(100000, 'x') + lineEnd);
    // A directory cannot be appended to, and a full disk takes nothing.
    EXPECT_FALSE(platform::appendToFile(dir.string().c_str(), "no\n"));
#ifndef _WIN32
    // On Linux this device opens normally and fails on writing, so the result has to cover the
    // write and not just the open.
    EXPECT_FALSE(platform::appendToFile("/dev/full", "no\n"));
#endif
    std::filesystem::remove_all(dir);
}

TEST(Platform, ProcessClockDoesNotGoBack) {
    const std::uint32_t first = platform::processMillis();
    const std::uint32_t second = platform::processMillis();
    // Equal readings are allowed, as both calls may fall in the same millisecond.
    EXPECT_LE(first, second);
}

} // namespace
} // namespace kravix
