// The progress check of the push search: a report every PushesPerProgressDisplay pushes, a
// report with the board on any key, and Ctrl+Q as the quit request.
#pragma once

namespace kravix {

class Position;

/// Called after every executed push, before the search descends below `p`; false when a quit
/// was requested and the search must not descend.
bool progressCheck(Position& p);

/// The keyboard is tested only at every 1000th check; the countdown runs over the whole
/// process. Tests reset it to make the first check test the keyboard again.
void resetKeyboardCountdown();

} // namespace kravix
