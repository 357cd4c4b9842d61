// One message, written once, reaches the console and the run log, each while it is enabled.
#pragma once

#include <ostream>

namespace kravix {

class Reporter {
public:
    Reporter(std::ostream& screen, std::ostream& log) : screen(screen), log(log) {}

    /// Writes anything a stream accepts (texts, characters, numbers, manipulators) to every
    /// enabled stream, console first.
    template <typename T>
    Reporter& operator<<(const T& value) {
        if (screenEnabled)
            screen << value;
        if (logEnabled)
            log << value;
        return *this;
    }
    Reporter& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
        if (screenEnabled)
            manipulator(screen);
        if (logEnabled)
            manipulator(log);
        return *this;
    }

    /// Ends the line: a line break and a flush on every enabled stream.
    Reporter& endLine() {
        if (screenEnabled) {
            screen << '\n' << std::flush;
            screenLineOpen = false;
        }
        if (logEnabled)
            log << '\n' << std::flush;
        return *this;
    }

    std::ostream& screen;
    std::ostream& log; ///< may be an unopened file stream: writes to it are then dropped
    bool screenEnabled = true;
    bool logEnabled = true;
    /// The console shows a progress line that is redrawn in place and not yet ended; set by
    /// whoever draws one, cleared by endLine.
    bool screenLineOpen = false;
};

} // namespace kravix
