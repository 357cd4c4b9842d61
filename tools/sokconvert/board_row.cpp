#include "board_row.h"

#include <algorithm>

namespace sokconvert {

namespace {

// Counts and lengths stop growing here: far beyond any row, and no product of two overflows.
constexpr std::uint64_t Huge = std::uint64_t{1} << 40;
// Deeper groups are not read as a row, so that the recursion stays shallow on any input.
constexpr int MaxGroupDepth = 64;

std::uint64_t saturated(std::uint64_t value) {
    return std::min(value, Huge);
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

// One item of a row: a cell or a group, repeated `count` times.
struct Item {
    std::uint64_t count = 1;
    char cell = 0; // 0 for a group
    std::vector<Item> group;
    std::uint64_t length = 1; // cells of one repetition
    bool allFloor = false;
};

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    // Reads the whole text as a list of items; false on anything that is not a row.
    bool readAll(std::vector<Item>& items) { return readItems(items, 0) && at_ == text_.size(); }

private:
    bool readItems(std::vector<Item>& items, int depth) {
        while (at_ < text_.size() && text_[at_] != ')') {
            Item item;
            if (!readItem(item, depth))
                return false;
            items.push_back(std::move(item));
        }
        return true;
    }

    bool readItem(Item& item, int depth) {
        if (isDigit(peek())) {
            std::uint64_t count = 0;
            while (isDigit(peek()))
                count = saturated(count * 10 + static_cast<std::uint64_t>(text_[at_++] - '0'));
            if (count == 0)
                return false;
            item.count = count;
        }
        if (peek() == '(') {
            ++at_;
            if (depth >= MaxGroupDepth || !readItems(item.group, depth + 1) || item.group.empty() ||
                peek() != ')')
                return false;
            ++at_;
            item.length = 0;
            item.allFloor = true;
            for (const Item& inner : item.group) {
                item.length = saturated(item.length + saturated(inner.count * inner.length));
                item.allFloor = item.allFloor && inner.allFloor;
            }
            return true;
        }
        item.cell = cellOf(peek());
        if (item.cell == 0)
            return false;
        ++at_;
        item.allFloor = item.cell == Floor;
        return true;
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

    std::string_view text_;
    std::size_t at_ = 0;
};

// Lays the items out as a Row. Runs of floor are only counted, so a huge count costs nothing,
// and every repetition of anything else adds a kept cell, so the work stops at the cell limit.
class RowWriter {
public:
    explicit RowWriter(Row& row) : row_(row) {}

    void write(const std::vector<Item>& items) {
        for (const Item& item : items)
            write(item);
    }

private:
    void write(const Item& item) {
        if (row_.tooWide)
            return;
        if (item.allFloor) {
            std::uint64_t& floor = row_.cells.empty() ? row_.lead : pendingFloor_;
            floor = saturated(floor + saturated(item.count * item.length));
        } else if (item.cell != 0) {
            if (row_.cells.size() + pendingFloor_ + item.count > RowCellLimit) {
                row_.tooWide = true;
                return;
            }
            row_.cells.append(static_cast<std::size_t>(pendingFloor_), Floor);
            row_.cells.append(static_cast<std::size_t>(item.count), item.cell);
            pendingFloor_ = 0;
        } else {
            for (std::uint64_t i = 0; i < item.count && !row_.tooWide; ++i)
                write(item.group);
        }
    }

    Row& row_;
    std::uint64_t pendingFloor_ = 0; // floor after the last kept cell
};

bool readRow(std::string_view text, Row& row) {
    std::vector<Item> items;
    if (text.find('#') == std::string_view::npos || !Parser(text).readAll(items))
        return false;
    RowWriter(row).write(items);
    return true;
}

} // namespace

bool readBoardLine(std::string_view line, std::vector<Row>& rows) {
    if (line.size() > LineLengthLimit) {
        // Only the characters are checked, without building the rows it would make.
        const bool board =
            line.find('#') != std::string_view::npos &&
            std::all_of(line.begin(), line.end(), [](char c) {
                return cellOf(c) != 0 || (c >= '0' && c <= '9') || c == '(' || c == ')' || c == '|';
            });
        if (board)
            rows.push_back(Row{0, std::string(1, Wall), true});
        return board;
    }
    if (!line.empty() && line.back() == '|')
        line.remove_suffix(1);
    std::vector<Row> read;
    for (;;) {
        const std::size_t bar = line.find('|');
        Row row;
        if (!readRow(line.substr(0, bar), row))
            return false;
        read.push_back(std::move(row));
        if (bar == std::string_view::npos)
            break;
        line.remove_prefix(bar + 1);
    }
    rows.insert(rows.end(), std::make_move_iterator(read.begin()),
                std::make_move_iterator(read.end()));
    return true;
}

} // namespace sokconvert
