/*
 * The clock is checked only when keyWaiting is polled; an expired limit is latched there, and the
 * next readKey hands it out once as Ctrl+Q.
 */
#include "driver/time_limit.h"

namespace kravix {

TimeLimitKeyboard::TimeLimitKeyboard(Keyboard& typed, std::uint32_t startMillis,
                                     std::uint32_t limitMillis, Clock clock)
    : typed(typed), startMillis(startMillis), limitMillis(limitMillis), clock(clock) {}

bool TimeLimitKeyboard::keyWaiting() {
    // Unsigned difference: right even when the millisecond count wrapped in between.
    if (limitMillis != 0 && !pressed && !userQuit &&
        static_cast<std::uint32_t>(clock() - startMillis) >= limitMillis)
        due = true;
    return due || typed.keyWaiting();
}

int TimeLimitKeyboard::readKey() {
    // Served before the typed keyboard is touched, so a key typed meanwhile is left for a later
    // read.
    if (due) {
        due = false;
        pressed = true;
        return KeyCtrlQ;
    }
    const int key = typed.readKey();
    // Once the limit has pressed, a typed Ctrl+Q still passes through but is not recorded.
    if (key == KeyCtrlQ && !pressed)
        userQuit = true;
    return key;
}

} // namespace kravix
