// Line reading shared by the layout file and the INI file.
#pragma once

#include <istream>
#include <string>

namespace kravix {

/// Reads one line without its line end. A carriage return directly before the line feed (or
/// at the end of the last line) belongs to the line end, so files written with CR LF read the
/// same as files written with LF. Returns false when no line was left.
inline bool readTextLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

/// Skips a UTF-8 byte-order mark at the stream's current position, which editors on Windows
/// write at the start of a text file; any other bytes are left unread.
inline void skipByteOrderMark(std::istream& in) {
    static constexpr unsigned char mark[] = {0xEF, 0xBB, 0xBF};
    std::streambuf* buffer = in.rdbuf();
    if (!in.good() || buffer == nullptr)
        return;
    int matched = 0;
    while (matched < 3 && buffer->sgetc() == mark[matched]) {
        buffer->sbumpc();
        ++matched;
    }
    // A partial mark is ordinary text: give its bytes back.
    if (matched < 3)
        while (matched-- > 0)
            buffer->sungetc();
}

/// Characters that formatted stream input skips as white space.
constexpr bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}
constexpr char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

} // namespace kravix
