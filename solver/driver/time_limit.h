// The time limit of one puzzle (PuzzleSeconds): a Ctrl+Q that the clock presses.
#pragma once

#include "platform/keyboard.h"

#include <cstdint>

namespace kravix {

/// The keyboard of a puzzle with a time limit. Once the puzzle has run for `limitMillis`, it
/// reports one waiting Ctrl+Q ahead of the keys typed, so the dead-end analysis and the search
/// end where they end after a typed Ctrl+Q. A limit of 0 never presses anything: the keys
/// typed pass through unchanged.
class TimeLimitKeyboard final : public Keyboard {
public:
    using Clock = std::uint32_t (*)();

    /// `startMillis` and the clock's readings are of the same millisecond clock.
    TimeLimitKeyboard(Keyboard& typed, std::uint32_t startMillis, std::uint32_t limitMillis,
                      Clock clock);

    bool keyWaiting() override;
    int readKey() override;
    /// True when the limit pressed its Ctrl+Q before any Ctrl+Q was typed.
    bool quitByTimeLimit() const override { return pressed; }

private:
    Keyboard& typed;
    std::uint32_t startMillis;
    std::uint32_t limitMillis;
    Clock clock;
    bool due = false;      ///< the limit's Ctrl+Q waits to be read
    bool pressed = false;  ///< the limit's Ctrl+Q was read
    bool userQuit = false; ///< a typed Ctrl+Q was read first: the limit no longer presses
};

} // namespace kravix
