#include "platform/platform.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace kravix {
namespace {

// Each level holds a buffer the compiler cannot drop, so the depth needs far more than the
// usual 8 MB stack (about 64 MB).
int descend(int depth) {
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    if (depth == 0)
        return frame[0];
    return descend(depth - 1) + 1 + (frame[0] - static_cast<char>(depth));
}

TEST(Platform, RunWithStackHoldsADeepRecursion) {
    const int depth = 4 * 65535;
    EXPECT_EQ(platform::runWithStack(std::size_t{1} << 30, [] { return descend(depth); }), depth);
}

TEST(Platform, RunWithStackReturnsTheBodysResult) {
    int calls = 0;
    EXPECT_EQ(platform::runWithStack(1 << 20,
                                     [&] {
                                         ++calls;
                                         return 7;
                                     }),
              7);
    EXPECT_EQ(calls, 1);
}

TEST(Platform, DateLineHasTheAsctimeLayout) {
    const std::regex layout("(Sun|Mon|Tue|Wed|Thu|Fri|Sat) "
                            "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                            "[ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}");
    EXPECT_TRUE(std::regex_match(platform::localDateLine(), layout)) << platform::localDateLine();
}

TEST(Platform, ProcessClockDoesNotGoBack) {
    const std::uint32_t first = platform::processMillis();
    const std::uint32_t second = platform::processMillis();
    EXPECT_LE(first, second);
}

} // namespace
} // namespace kravix
