/*
 * Turns a puzzle's grid text into the root position and marks the cells that tokens need not
 * enter. buildStartPosition writes the cells and numbers the tokens as it reads; once sizes and
 * counts match the context, it fills the tables and floods the pusher's reach. Dead cells are
 * marked before locked lines, because the line test counts a dead cell as closed to pushes.
 * LockedLines borrows cell 0, the floor list's end mark, as its changed flag.
 */
#include "tables/maze_model.h"

#include "tables/position.h"
#include "tables/search_context.h"
#include "text/puzzle_layout.h"

#include <string>

namespace kravix {

namespace {

enum : unsigned { PlaceNone = 0, PlaceToken = 1, PlacePusher = 2 };

struct LayoutChar {
    std::uint8_t flags;
    unsigned place;
};

/// The cell a layout character makes, without its token or pusher; false for every other
/// character.
bool readLayoutChar(char ch, LayoutChar& out) {
    switch (ch) {
    case '#':
        out = {CellWall, PlaceNone};
        return true;
    case ' ':
    case '-':
    case '_':
        out = {CellFloor, PlaceNone};
        return true;
    case '.':
    case 'x':
        out = {CellFloor | CellHome, PlaceNone};
        return true;
    case '$':
    case 't':
        out = {CellFloor, PlaceToken};
        return true;
    case '*':
    case 'T':
        out = {CellFloor | CellHome, PlaceToken};
        return true;
    case '@':
    case 'p':
        out = {CellFloor, PlacePusher};
        return true;
    case '+':
    case 'P':
        out = {CellFloor | CellHome, PlacePusher};
        return true;
    default:
        return false;
    }
}

constexpr std::uint8_t LineBlocked = CellWall | CellDead | CellLocked;

class LockedLines {
public:
    explicit LockedLines(Position& root)
        : cells(root.cells), ctx(*root.context), off(root.context->directionOffset) {}

    /// One sweep over the floor; true when it locked some line.
    bool sweep() {
        cells[0].flags &= static_cast<std::uint8_t>(~CellDead);
        for (const Cell* c = ctx.floorCells->data(); *c != 0; ++c)
            examine(*c);
        return cells[0].flags & CellDead;
    }

private:
    unsigned next(unsigned c, unsigned d) const {
        return static_cast<unsigned>(static_cast<int>(c) + off[d]);
    }
    bool wall(unsigned c) const { return cells[c].flags & CellWall; }
    bool blocked(unsigned c) const { return cells[c].flags & LineBlocked; }
    // A locked target is closed like a wall, so locking one line can remove the last push out of a
    // crossing one; that is why sweeps repeat.
    bool canPush(unsigned c, unsigned d) const {
        return ((ctx.pushMask[c] >> d) & 1) && !blocked(next(c, d));
    }

    /// The line through c along direction a: no token on it can be pushed across (b or its
    /// opposite), and its unlocked cells hold as many tokens as homes.
    bool lineIsLocked(unsigned c, unsigned a, unsigned b) const {
        const unsigned ob = (b + 2) & 3;
        const unsigned oa = (a + 2) & 3;
        if (canPush(c, b) || canPush(c, ob))
            return false;
        // With a wall right behind c, the count is left to the call for the opposite direction,
        // which covers the whole line. A home walled in at both ends is refused here, since
        // neither call would count it.
        if (wall(next(c, oa)))
            return !((cells[c].flags & CellHome) && wall(next(c, a)));
        // Back up to the end first, so that the count includes the cells behind c. Both walks stop
        // only at a wall.
        unsigned e = c;
        while (!wall(next(e, oa)))
            e = next(e, oa);
        unsigned tokens = 0, homes = 0;
        for (unsigned x = e; !wall(x); x = next(x, a)) {
            if (canPush(x, b) || canPush(x, ob))
                return false;
            // Locked cells were settled by an earlier line. Three tokens and two homes, with one
            // token on a locked cell that is no home, leave 2 and 2, and the line passes.
            if (!(cells[x].flags & CellLocked)) {
                tokens += (cells[x].flags & CellToken) ? 1 : 0;
                homes += (cells[x].flags & CellHome) ? 1 : 0;
            }
        }
        return tokens == homes;
    }

    void lockFrom(unsigned c, unsigned d) {
        for (unsigned x = next(c, d); !wall(x); x = next(x, d))
            if (!(cells[x].flags & (CellDead | CellLocked)))
                cells[x].flags |= CellLocked;
    }

    void examine(unsigned c) {
        if (blocked(c))
            return;
        for (unsigned d = 0; d < 4; ++d) {
            const unsigned across = (d + 1) & 3;
            const unsigned od = (d + 2) & 3;
            // Both directions must agree, because one of the calls may hold merely because c
            // stands against a wall.
            if (lineIsLocked(c, d, across) && lineIsLocked(c, od, across)) {
                cells[c].flags |= CellLocked;
                lockFrom(c, d);
                lockFrom(c, od);
                cells[0].flags |= CellDead; // something changed: sweep again
                return;
            }
        }
    }

    CellEntry* cells;
    const SearchContext& ctx;
    const int* off;
};

} // namespace

// At 255 tokens the indices run from 0 to 254 and the none value, which equals the token count,
// still fits a byte; 256 would wrap to 0 and name a real token.
bool withinTokenLimit(const PuzzleLayout& layout) {
    return layout.tokenCount <= TokenLimit && layout.homeCount <= TokenLimit;
}

int buildStartPosition(Position& root, std::istream& puzzleText) {
    SearchContext& ctx = *root.context;
    // Nothing is written before the grid is known to fit the context's offsets.
    if (ctx.columns > GridLimit)
        return ResultColumnMismatch;
    if (ctx.rows > GridLimit)
        return ResultRowMismatch;
    const std::uint32_t width = ctx.columns;
    const std::uint32_t height = ctx.rows;

    unsigned row = 0, tokenCount = 0, homeCount = 0;
    bool pusherSeen = false;
    bool gridEnded = false;
    std::string line;
    while (!gridEnded && std::getline(puzzleText, line)) {
        std::uint32_t n = 0;
        for (char ch : line) {
            if (ch == ';')
                break;
            LayoutChar lc;
            if (!readLayoutChar(ch, lc)) {
                gridEnded = true;
                break;
            }
            if (n >= width)
                return ResultColumnMismatch;
            // Rows past the height are counted, for the check after the loop, but not written.
            // After the last row, a line reading Title passes T as a grid character and stops at
            // i, leaving the root untouched.
            if (row < height) {
                const std::uint32_t k = row * width + n;
                root.cells[k] =
                    CellEntry{lc.flags, (lc.flags & CellFloor) ? ReachOther : ReachNone};
                if (lc.flags & CellHome)
                    ++homeCount;
                if (lc.place == PlacePusher) {
                    if (pusherSeen)
                        return ResultManyPushers;
                    pusherSeen = true;
                    root.cells[k].flags |= CellPusher;
                    root.pusherCell = static_cast<Cell>(k);
                } else if (lc.place == PlaceToken) {
                    // Entry ntokens of the token table is its sentinel, so a surplus token must be
                    // refused before it is placed.
                    if (tokenCount >= ctx.ntokens)
                        return ResultTokenHomeMismatch;
                    root.placeToken(tokenCount++, k);
                }
            }
            ++n;
        }
        if (gridEnded)
            break;
        if (n == 0)
            continue;
        if (n != width)
            return ResultColumnMismatch;
        ++row;
    }
    if (row != height)
        return ResultRowMismatch;
    // The scan of the same text guarantees these; a text that changed since is refused.
    if (!pusherSeen)
        return ResultNoPusher;
    if (tokenCount != ctx.ntokens || homeCount != ctx.nhomes)
        return ResultTokenHomeMismatch;

    // Assignment entries past the token count get the none value: with 3 tokens and 5 homes,
    // entries 3 and 4 hold 3.
    root.resetFreeHomes();
    root.refreshSlots();
    ctx.buildStaticTables(root);
    root.recomputeReach();
    markDeadCells(root);
    markLockedLines(root);
    ctx.computeLowerBound(root);
    return ResultOk;
}

void markDeadCells(Position& root) {
    const SearchContext& ctx = *root.context;
    for (const Cell* c = ctx.floorCells->data(); *c != 0; ++c)
        if (!(root.cells[*c].flags & CellWall) && ctx.minDistance(*c) == Infinity)
            root.cells[*c].flags |= CellDead;
}

void markLockedLines(Position& root) {
    LockedLines lines(root);
    // This ends because each sweep that answers true has locked a cell and nothing unlocks one.
    // The last sweep leaves the flag on cell 0 clear.
    while (lines.sweep()) {
    }
}

} // namespace kravix
