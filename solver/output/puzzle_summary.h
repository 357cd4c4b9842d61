// The settings and sizes of a puzzle, written before its search (to the run log).
#pragma once

namespace kravix {

class Position;
struct PuzzleLayout;

void printPuzzleSummary(const PuzzleLayout& layout, const Position& root);

} // namespace kravix
