// The ways the dead-end analysis walks the push graph besides the main search: the legality
// test of one push, the bounded solvability search after a forced push, and the enumeration of
// every arrangement a group of tokens can reach, generation by generation.
#pragma once

#include <functional>

namespace kravix {

class Position;

/// The local tests of a push and the dead-end pattern check.
bool isLegalPush(const Position& p, unsigned cell, int d);

/// Makes the push (token, d) on a child of s without any test, then searches below it within
/// `limit` pushes; true when every token can be brought home. Records the arrangements it
/// proves solvable in the context's solvable-state table and stops at any it finds there.
bool solvableAfterForcedPush(Position& s, unsigned limit, unsigned token, int d);

/// Answers whether to go on; called once for every arrangement met for the first time.
using CandidateTest = std::function<bool(Position&)>;

/// Called before the pushes of an arrangement are looked at; may be empty.
using BeforeExpand = std::function<void(const Position&)>;

/// Hands every arrangement reachable from p (p included) to `test`, breadth first, each
/// generation in ascending record order, until the test answers false. p's reach must be
/// exact; its bound is computed here (unless the context's boundsInEnumeration is off), and
/// only if its arrangement has not been met before.
void enumerateGroup(Position& p, const CandidateTest& test, const BeforeExpand& beforeExpand);

} // namespace kravix
