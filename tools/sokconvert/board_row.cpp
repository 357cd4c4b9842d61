#include "board_row.h"

#include <algorithm>

namespace sokconvert {

namespace {

// Deeper groups are not read as a row, so that the stack of open groups stays short.
constexpr std::size_t MaxGroupDepth = 64;

std::uint64_t add(std::uint64_t a, std::uint64_t b) {
    return std::min(a + b, WidthCap);
}

std::uint64_t times(std::uint64_t n, std::uint64_t a) {
    return a != 0 && n > WidthCap / a ? WidthCap : std::min(n * a, WidthCap);
}

// The cell of a board character, or 0 for any other character.
char cellOf(char c) {
    switch (c) {
    case '#':
        return Wall;
    case ' ':
    case '-':
    case '_':
        return Floor;
    case '.':
        return Home;
    case '$':
    case 'b':
        return Token;
    case '*':
    case 'B':
        return TokenOnHome;
    case '@':
    case 'p':
        return Pusher;
    case '+':
    case 'P':
        return PusherOnHome;
    default:
        return 0;
    }
}

// What a stretch of a row comes to, without laying it out: a group of a huge count costs no
// more than the group once. The cells between the first and the last that is not floor are
// kept only while they are few enough for a row.
struct Span {
    bool allFloor = true;
    std::uint64_t lead = 0;  // floor before the first other cell; all of it when allFloor
    std::uint64_t inner = 0; // from the first to the last other cell
    std::uint64_t trail = 0; // floor after the last other cell
    char first = 0;          // the first other cell
    std::string cells;       // the inner cells while inner <= RowCellLimit

    static Span of(char cell, std::uint64_t count) {
        Span span;
        if (cell == Floor) {
            span.lead = count;
            return span;
        }
        span.allFloor = false;
        span.inner = count;
        span.first = cell;
        if (count <= RowCellLimit)
            span.cells.assign(static_cast<std::size_t>(count), cell);
        return span;
    }

    void append(const Span& next) {
        if (next.allFloor) {
            (allFloor ? lead : trail) = add(allFloor ? lead : trail, next.lead);
            return;
        }
        if (allFloor) {
            const std::uint64_t floor = lead;
            *this = next;
            lead = add(floor, next.lead);
            return;
        }
        const std::uint64_t gap = add(trail, next.lead);
        inner = add(add(inner, gap), next.inner);
        keepCells([&] {
            cells.append(static_cast<std::size_t>(gap), Floor);
            cells += next.cells;
        });
        trail = next.trail;
    }

    void repeat(std::uint64_t count) {
        if (allFloor) {
            lead = times(count, lead);
            return;
        }
        const std::uint64_t gap = add(trail, lead);
        inner = add(times(count, inner), times(count - 1, gap));
        keepCells([&] {
            const std::string once = cells;
            for (std::uint64_t i = 1; i < count; ++i) {
                cells.append(static_cast<std::size_t>(gap), Floor);
                cells += once;
            }
        });
    }

private:
    // Lays the cells out when `inner`, already grown, still fits in a row; frees them if not.
    template <typename Grow>
    void keepCells(Grow grow) {
        if (inner <= RowCellLimit)
            grow();
        else
            std::string().swap(cells);
    }
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool readRow(std::string_view text, Row& row) {
    if (text.find('#') == std::string_view::npos)
        return false;
    struct Group {
        Span span;
        std::uint64_t count;
        bool empty = true;
    };
    std::vector<Group> open{{Span{}, 1}}; // the row itself, then the groups not yet closed
    std::size_t at = 0;
    while (at < text.size()) {
        std::uint64_t count = 1;
        const bool counted = isDigit(text[at]);
        if (counted) {
            count = 0;
            while (at < text.size() && isDigit(text[at]))
                count = add(times(count, 10), static_cast<std::uint64_t>(text[at++] - '0'));
            if (count == 0 || at == text.size())
                return false;
        }
        const char c = text[at++];
        if (c == '(') {
            if (open.size() > MaxGroupDepth)
                return false;
            open.push_back({Span{}, count});
        } else if (c == ')') {
            if (counted || open.size() == 1 || open.back().empty)
                return false;
            Group closed = std::move(open.back());
            open.pop_back();
            closed.span.repeat(closed.count);
            open.back().span.append(closed.span);
            open.back().empty = false;
        } else {
            const char cell = cellOf(c);
            if (cell == 0)
                return false;
            open.back().span.append(Span::of(cell, count));
            open.back().empty = false;
        }
    }
    if (open.size() != 1)
        return false;
    const Span& span = open.front().span;
    row.lead = span.lead;
    row.width = add(span.lead, span.inner);
    row.tooWide = span.inner > RowCellLimit;
    row.cells = row.tooWide ? std::string(1, span.first) : span.cells;
    return true;
}

} // namespace

BoardLine readBoardLine(std::string_view line, std::vector<Row>& rows, std::size_t keep) {
    if (!line.empty() && line.back() == '|')
        line.remove_suffix(1);
    std::vector<Row> read;
    BoardLine board;
    for (;;) {
        const std::size_t bar = line.find('|');
        Row row;
        if (!readRow(line.substr(0, bar), row))
            return BoardLine{};
        ++board.rows;
        board.width = std::max(board.width, row.width);
        board.offWall = board.offWall || (row.lead == 0 && row.cells.front() != Wall);
        if (read.size() < keep)
            read.push_back(std::move(row));
        if (bar == std::string_view::npos)
            break;
        line.remove_prefix(bar + 1);
    }
    rows.insert(rows.end(), std::make_move_iterator(read.begin()),
                std::make_move_iterator(read.end()));
    return board;
}

} // namespace sokconvert
