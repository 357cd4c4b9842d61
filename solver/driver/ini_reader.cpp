/*
 * Turns INI-style text into a map of keys and values. selectSection reads the source from its
 * start: parseSectionHeader decides which section is open, and the other lines of a wanted section
 * go to parseKeyLine. find looks only in that map, so a key is found only after its section was
 * selected.
 */
#include "driver/ini_reader.h"

#include "text/text_lines.h"

namespace kravix {

namespace {

bool isBlank(char c) {
    return isWhiteSpace(c);
}
bool isNameCharacter(char c) {
    return isAsciiLetter(c) || isAsciiDigit(c);
}

std::size_t skipBlanks(const std::string& line, std::size_t at) {
    while (at < line.size() && isBlank(line[at]))
        ++at;
    return at;
}

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

} // namespace

// Text after the ']' is ignored. A bracketed name with any character but ASCII letters and digits,
// as in [My-Setup], is no header, so the section before it stays open.
bool parseSectionHeader(const std::string& line, std::string& name) {
    std::size_t at = skipBlanks(line, 0);
    if (at == line.size() || line[at] != '[')
        return false;
    std::size_t nameStart = ++at;
    while (at < line.size() && isNameCharacter(line[at]))
        ++at;
    std::size_t nameEnd = at;
    at = skipBlanks(line, at);
    if (at == line.size() || line[at] != ']')
        return false;
    name.assign(line, nameStart, nameEnd - nameStart);
    return true;
}

bool parseKeyLine(const std::string& line, std::string& key, std::string& value) {
    std::size_t at = skipBlanks(line, 0);
    if (at == line.size() || !(isAsciiLetter(line[at]) || line[at] == '_'))
        return false;
    std::size_t keyStart = at++;
    while (at < line.size() && isNameCharacter(line[at]))
        ++at;
    if (at == line.size())
        return false;
    std::size_t keyEnd = at;
    at = skipBlanks(line, at);
    if (at == line.size()) {
        value.clear();
    } else if (line[at] == '=') {
        ++at;
        // One blank after '=' counts as layout; any further blanks stay in the value.
        if (at < line.size() && isBlank(line[at]))
            ++at;
        value.assign(line, at, std::string::npos);
    } else {
        return false;
    }
    key.assign(line, keyStart, keyEnd - keyStart);
    return true;
}

void IniReader::selectSection(const std::string& name) {
    // An earlier pass ran to the end of the stream, and the seek would fail while its failure
    // state is still set.
    source.clear();
    source.seekg(0);
    skipByteOrderMark(source);
    // Key lines before the first header belong to no section and are dropped.
    bool inside = false;
    std::string line, header, key, value;
    while (readTextLine(source, line)) {
        if (parseSectionHeader(line, header))
            inside = equalIgnoringCase(header, name);
        else if (inside && parseKeyLine(line, key, value))
            values.insert_or_assign(key, value);
    }
    source.clear();
}

bool IniReader::find(const std::string& key, std::string& value) const {
    auto entry = values.find(key);
    if (entry == values.end())
        return false;
    value = entry->second;
    return true;
}

std::string readLogFileName(std::istream& iniSource) {
    IniReader reader(iniSource);
    reader.selectSection("General");
    std::string name;
    reader.find("LogFileName", name);
    return name;
}

} // namespace kravix
