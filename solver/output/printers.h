// What a user reads of a search: maze pictures, statistics, and solutions as pushes and moves.
#pragma once

namespace kravix {

class Position;
struct PushRecord;

void printMaze(const Position& p);
/// The statistics line; inside a search also the first ten pushes of the path. Nothing at all
/// while no push was made.
void printStatistics(const Position& p);
/// The first n pushes of the path, 64 / width of them to a line, each right-aligned in width.
void printPushes(const Position& p, unsigned width, unsigned n);
void printPush(const Position& p, const PushRecord& push, unsigned width);
void printSolutionPushes(const Position& p);
/// Rebuilds the pusher's walks on a copy of the root and prints every move, perLine to a line.
void printSolutionMoves(const Position& root, unsigned perLine);

} // namespace kravix
