// The search reads keys through this seam, so tests can script them.
#pragma once

namespace kravix {

inline constexpr int KeyCtrlQ = 17;
inline constexpr int KeyEscape = 27;

class Keyboard {
public:
    virtual ~Keyboard() = default;
    virtual bool keyWaiting() = 0;
    virtual int readKey() = 0; ///< -1 when no key is waiting
    /// Was the Ctrl+Q that ended the search pressed by the puzzle's time limit, not typed?
    virtual bool quitByTimeLimit() const { return false; }
};

/// The process's own keyboard (standard input), through the platform layer.
class ConsoleKeyboard final : public Keyboard {
public:
    bool keyWaiting() override;
    int readKey() override;
};

/// The keyboard handed to contexts that are not given one.
Keyboard& consoleKeyboard();

} // namespace kravix
