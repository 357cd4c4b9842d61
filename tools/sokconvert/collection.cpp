#include "collection.h"

#include <algorithm>

namespace sokconvert {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view trimmedRight(std::string_view text) {
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

/// The text without control characters other than tab: a NUL or an escape copied from a binary
/// file into a comment or a label would spoil the text file written.
std::string printable(std::string_view text) {
    std::string kept;
    for (char c : text)
        if (c == '\t' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f))
            kept += c;
    return kept;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

/// Is `line` "<key>:<value>", the key in any case and blanks allowed around it? Stores the
/// trimmed value, its control characters dropped.
bool keyLine(std::string_view line, std::string_view key, std::string& value) {
    line = trimmed(line);
    if (line.size() < key.size())
        return false;
    for (std::size_t i = 0; i < key.size(); ++i)
        if (lower(line[i]) != lower(key[i]))
            return false;
    line = trimmed(line.substr(key.size()));
    if (line.empty() || line.front() != ':')
        return false;
    value = trimmed(printable(line.substr(1)));
    return true;
}

/// The lines of `text` without their ends, which may be LF, CR LF or a lone CR.
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r')
            continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

/// "::" lines are the comments of SOK files; ';' lines those of XSB files, where "; 12" numbers
/// the board beside it: neither is ever a title.
bool isComment(std::string_view line) {
    return line.substr(0, 2) == "::" || trimmed(line).substr(0, 1) == ";";
}

/// A line of text: not empty and no comment.
bool isText(std::string_view line) {
    return !trimmed(line).empty() && !isComment(line);
}

/// A line of moves: only the letters of steps and pushes, counts, groups and blanks.
bool isLurdLine(std::string_view line) {
    bool letter = false;
    for (char c : line) {
        if (std::string_view("lurdLURD").find(c) != std::string_view::npos)
            letter = true;
        else if (!(c >= '0' && c <= '9') && c != '(' && c != ')' && !isBlank(c))
            return false;
    }
    return letter;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

/// Expands the counts and groups of moves ("3r2(lU)"); false when they do not read or the moves
/// would be more than BlockMoveLimit.
bool expandMoves(std::string_view text, std::string& moves) {
    constexpr std::size_t MaxGroupDepth = 64; // as for board rows
    struct Group {
        std::string moves;
        std::size_t count;
    };
    std::vector<Group> open{{std::string(), 1}};
    auto repeat = [](std::string& to, const std::string& once, std::size_t count) {
        if (once.size() > (BlockMoveLimit - to.size()) / count)
            return false;
        for (std::size_t i = 0; i < count; ++i)
            to += once;
        return true;
    };
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t count = 1;
        const bool counted = isDigit(text[at]);
        if (counted) {
            count = 0;
            while (at < text.size() && isDigit(text[at])) {
                count = count * 10 + static_cast<std::size_t>(text[at++] - '0');
                if (count > BlockMoveLimit)
                    return false;
            }
            if (count == 0 || at == text.size())
                return false;
        }
        const char c = text[at++];
        if (c == '(') {
            if (open.size() > MaxGroupDepth)
                return false;
            open.push_back({std::string(), count});
        } else if (c == ')') {
            if (counted || open.size() == 1 || open.back().moves.empty())
                return false;
            const Group closed = std::move(open.back());
            open.pop_back();
            if (!repeat(open.back().moves, closed.moves, closed.count))
                return false;
        } else if (!repeat(open.back().moves, std::string(1, c), count)) {
            return false;
        }
    }
    if (open.size() != 1)
        return false;
    moves = std::move(open.front().moves);
    return true;
}

class Reader {
public:
    explicit Reader(Collection& collection) : c(collection) {}

    void read(std::string_view text) {
        bool inBoard = false;
        std::vector<Row> rows;
        for (std::string_view line : linesOf(text)) {
            rows.clear();
            // Blanks at the end of a row are floor beyond its last cell, or a tab: nothing.
            const std::size_t room =
                BoardSideLimit + 1 - (inBoard ? c.puzzles.back().rows.size() : 0);
            const BoardLine read =
                isComment(line) ? BoardLine{} : readBoardLine(trimmedRight(line), rows, room);
            if (read.rows != 0) {
                if (!inBoard)
                    startPuzzle();
                inBoard = true;
                Puzzle& p = c.puzzles.back();
                p.height += read.rows;
                p.width = std::max(p.width, read.width);
                p.offWall = p.offWall || read.offWall;
                p.rows.insert(p.rows.end(), std::make_move_iterator(rows.begin()),
                              std::make_move_iterator(rows.end()));
                continue;
            }
            inBoard = false;
            gap.push_back(line);
        }
        closeGap();
    }

private:
    /// A board begins: the line before it may be its title, and the lines before that belong
    /// to the puzzle before, or to the header.
    void startPuzzle() {
        std::string title;
        if (!gap.empty()) {
            const std::string_view last = gap.back();
            const bool afterEmpty =
                gap.size() >= 2 ? trimmed(gap[gap.size() - 2]).empty() : c.puzzles.empty();
            if (afterEmpty && isText(last) && last.find(':') == std::string_view::npos) {
                title = trimmed(printable(last));
                gap.pop_back();
            }
        }
        closeGap();
        c.puzzles.push_back(Puzzle{title, {}, {}, 0, 0, false});
    }

    /// The lines between two boards, or after the last one.
    void closeGap() {
        if (c.puzzles.empty())
            readHeader();
        else
            readNotes(c.puzzles.back());
        gap.clear();
    }

    void readHeader() {
        std::size_t first = 0, end = gap.size();
        while (first < end && trimmed(gap[first]).empty())
            ++first;
        while (end > first && trimmed(gap[end - 1]).empty())
            --end;
        std::string value;
        for (std::size_t i = first; i < end; ++i) {
            c.header.emplace_back(trimmedRight(printable(gap[i])));
            if (c.name.empty() && keyLine(gap[i], "Collection", value))
                c.name = value;
            else if (c.author.empty() && keyLine(gap[i], "Author", value))
                c.author = value;
        }
    }

    void readNotes(Puzzle& p) {
        bool titled = false;
        std::string value;
        for (std::size_t i = 0; i < gap.size(); ++i) {
            const std::string_view line = gap[i];
            if (!isText(line))
                continue;
            if (!titled && keyLine(line, "Title", value)) {
                p.title = value;
                titled = true;
            } else if (p.author.empty() && keyLine(line, "Author", value)) {
                p.author = value;
            }
            // A solution block: its title line, then its moves.
            if (!isLurdLine(line) && i + 1 < gap.size() && isLurdLine(gap[i + 1])) {
                std::string written;
                while (i + 1 < gap.size() && isLurdLine(gap[i + 1]))
                    for (char m : gap[++i])
                        if (!isBlank(m))
                            written += m;
                SolutionBlock block{c.puzzles.size(), std::string(trimmed(printable(line))),
                                    written};
                if (!expandMoves(written, block.moves))
                    block.moves = std::move(written);
                c.solutions.push_back(std::move(block));
            }
        }
    }

    Collection& c;
    std::vector<std::string_view> gap; ///< the lines since the last board row
};

std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

Collection readCollection(std::string_view text) {
    Collection collection;
    Reader(collection).read(text);
    return collection;
}

Conversion convert(const Collection& collection, const std::string& fallbackName) {
    Conversion result;
    result.solutionBlocks = collection.solutions.size();
    std::string& out = result.layout;
    for (const std::string& line : collection.header)
        out += line.empty() ? "\n" : "; " + line + "\n";
    if (!collection.header.empty())
        out += '\n';
    const std::string name = collection.name.empty() ? printable(fallbackName) : collection.name;

    for (std::size_t i = 0; i < collection.puzzles.size(); ++i) {
        const Puzzle& p = collection.puzzles[i];
        const std::string number = std::to_string(i + 1);
        const std::string label = !p.title.empty() ? p.title
                                  : name.empty()   ? number
                                                   : name + " " + number;

        // A row that starts with a cell other than wall would not read as a grid row: such a
        // board moves one column right, onto the outside, which the solver takes for wall.
        const bool shift = p.offWall;
        const std::uint64_t width = std::min(p.width + (shift ? 1 : 0), WidthCap);
        const bool tooWide =
            std::any_of(p.rows.begin(), p.rows.end(), [](const Row& row) { return row.tooWide; });
        const std::string columns =
            width < WidthCap ? std::to_string(width) : "over " + std::to_string(WidthCap - 1);
        const bool fits = !tooWide && width <= BoardSideLimit && p.height <= BoardSideLimit;
        result.boards.push_back(BoardEntry{fits, columns, p.height, label});
        if (!fits) {
            result.messages.push_back(
                "sokconvert: skipped " + label + ": its board of " + columns + " x " +
                std::to_string(p.height) + " cells is larger than the solver takes (" +
                std::to_string(BoardSideLimit) + " x " + std::to_string(BoardSideLimit) + ")");
            ++result.tooLarge;
            continue;
        }

        const std::string& author = !p.author.empty() ? p.author : collection.author;
        out += "; " + label + (author.empty() ? "" : ", by " + author) + "\n";
        for (const Row& row : p.rows) {
            out.append(static_cast<std::size_t>(row.lead) + (shift ? 1 : 0), Floor);
            out += row.cells;
            out += '\n';
        }
        out += "[Setup]\nLabel=" + label + "\n\n";
        ++result.written;
    }
    return result;
}

namespace {

/// The text with the characters that part fields and lines made spaces.
std::string field(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return text;
}

} // namespace

std::string indexText(const Conversion& conversion) {
    std::string text;
    for (std::size_t i = 0; i < conversion.boards.size(); ++i) {
        const BoardEntry& board = conversion.boards[i];
        const std::string label = field(board.label);
        text += std::to_string(i + 1) + "\t" + (board.written ? "written" : "too large") + "\t" +
                board.columns + "\t" + std::to_string(board.rows) + "\t" + label + "\n";
    }
    return text;
}

std::string solutionsText(const Collection& collection) {
    std::string text;
    for (const SolutionBlock& block : collection.solutions)
        text += std::to_string(block.board) + "\t" + field(block.title) + "\t" + block.moves + "\n";
    return text;
}

std::string closingLine(const Conversion& conversion) {
    return "sokconvert: " + plural(conversion.written, "puzzle", "puzzles") + " written; " +
           plural(conversion.tooLarge, "board", "boards") + " too large for the solver and " +
           plural(conversion.solutionBlocks, "solution block", "solution blocks") + " skipped";
}

} // namespace sokconvert
