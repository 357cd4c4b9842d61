/*
 * Builds text in memory instead of printing it: mazeRows draws the board, and solutionEntry joins
 * a board with its title, counts and moves.
 */
#include "output/solution_entry.h"

#include "output/printers.h"
#include "tables/position.h"
#include "tables/search_context.h"

namespace kravix {

std::string mazeRows(const Position& p) {
    const SearchContext& x = *p.context;
    std::string rows;
    rows.reserve(static_cast<std::size_t>(x.columns + 1) * x.rows);
    for (std::uint32_t r = 0; r < x.rows; ++r) {
        for (std::uint32_t c = 0; c < x.columns; ++c)
            rows += mazeCharacter(p.cells[r * x.columns + c].flags);
        rows += '\n';
    }
    return rows;
}

std::string solutionEntry(const std::string& board, const std::string& title, const MoveList& moves,
                          const std::string& note) {
    // Negative codes are pushes; the move total below includes them.
    std::size_t pushes = 0;
    for (const std::int32_t code : moves)
        pushes += code < 0 ? 1 : 0;
    std::string entry = board + "Title: " + title + "\n\nSolution " + std::to_string(pushes) +
                        " pushes, " + std::to_string(moves.size()) + " moves (" + note + ")\n";
    // Room for one letter per move and the line feeds: 71 moves need 3, two for their lines and
    // one for the closing empty line.
    entry.reserve(entry.size() + moves.size() + moves.size() / LurdLineLength + 2);
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const std::int32_t code = moves[i];
        entry += code >= 0 ? WalkLetters[code] : PushLetters[-code - 1];
        // A full last line meets both conditions yet gets one line feed: 70 moves make one line.
        if ((i + 1) % LurdLineLength == 0 || i + 1 == moves.size())
            entry += '\n';
    }
    entry += '\n';
    return entry;
}

} // namespace kravix
