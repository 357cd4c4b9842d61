/*
 * Tests a keyboard wrapper that adds one Ctrl+Q of its own once a time limit has passed and
 * otherwise hands on the keys of the keyboard beneath it. pollsAt() sets the global clock before
 * each poll and drains the waiting keys, so a case is a list of times and the key codes expected
 * at each.
 */
#include "driver/time_limit.h"
#include "support/scripted_keyboard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace kravix {
namespace {

using support::ScriptedKeyboard;

// The clock of the keyboard under test: the tests set the time.
std::uint32_t now = 0;
std::uint32_t testClock() {
    return now;
}

// Polls the keyboard at each of the given times and reads every key that waits; "" marks a poll
// that found none.
std::vector<std::string> pollsAt(Keyboard& keyboard, const std::vector<std::uint32_t>& times) {
    std::vector<std::string> polls;
    for (std::uint32_t t : times) {
        now = t;
        std::string keys;
        while (keyboard.keyWaiting())
            keys += std::to_string(keyboard.readKey()) + " ";
        polls.push_back(keys);
    }
    return polls;
}

TEST(TimeLimitKeyboard, PressesOneCtrlQOnceTheLimitHasPassed) {
    const struct {
        const char* what;
        std::uint32_t start;
        std::uint32_t limit;
        std::deque<int> typed;
        // The limit counts as reached at exactly start + limit, also across the 32-bit wrap: from
        // 4294967000, time 100 is 396 later and 704 is exactly 1000 later. Key 17 is Ctrl+Q.
        std::vector<std::uint32_t> times;
        std::vector<std::string> polls;
        // True only if the limit pressed the key. A Ctrl+Q typed before the limit uses up the
        // automatic one, so that case stays false.
        bool byLimit;
    } cases[] = {
        {"no limit", 100, 0, {}, {100, 5000, 4000000000u}, {"", "", ""}, false},
        {"before and at the limit",
         100,
         1000,
         {},
         {100, 1099, 1100, 1101, 9000},
         {"", "", "17 ", "", ""},
         true},
        {"typed keys pass, the limit's Ctrl+Q comes first",
         0,
         1000,
         {120, 27},
         {1000, 2000},
         {"17 120 27 ", ""},
         true},
        {"a typed Ctrl+Q before the limit",
         0,
         1000,
         {KeyCtrlQ},
         {10, 1000, 2000},
         {"17 ", "", ""},
         false},
        {"a typed Ctrl+Q after the limit's", 0, 1000, {KeyCtrlQ}, {1500}, {"17 17 "}, true},
        {"the clock wraps after the start",
         4294967000u,
         1000,
         {},
         {4294967295u, 100, 704},
         {"", "", "17 "},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedKeyboard typed(c.typed);
        TimeLimitKeyboard keyboard(typed, c.start, c.limit, testClock);
        EXPECT_EQ(pollsAt(keyboard, c.times), c.polls);
        EXPECT_EQ(keyboard.quitByTimeLimit(), c.byLimit);
    }
}

TEST(TimeLimitKeyboard, AKeyboardWithoutALimitNeverQuits) {
    ScriptedKeyboard typed({KeyCtrlQ});
    Keyboard& plain = typed;
    EXPECT_FALSE(plain.quitByTimeLimit());
}

} // namespace
} // namespace kravix
