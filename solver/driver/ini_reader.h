// Reader of INI-style text: "Kravix.ini", the setup sections of a puzzle text and the
// command-line section all go through it.
#pragma once

#include <istream>
#include <map>
#include <string>

namespace kravix {

class IniReader {
public:
    /// Binds the reader to a source that can be read from its start again; reads nothing yet.
    explicit IniReader(std::istream& source) : source(source) {}

    /// Rereads the whole source and adds the key lines of every section called `name`
    /// (compared without regard to case). A later line, or a later call, replaces an earlier
    /// value of the same key.
    void selectSection(const std::string& name);
    /// Looks up a key exactly, with case; on success stores its value text.
    bool find(const std::string& key, std::string& value) const;

private:
    std::istream& source;
    std::map<std::string, std::string> values;
};

/// The value of LogFileName in [General], or an empty text.
std::string readLogFileName(std::istream& iniSource);

// The line rules, exposed for the tests.

/// Is `line` a section header? If so, stores its name (possibly empty).
bool parseSectionHeader(const std::string& line, std::string& name);
/// Is `line` a key line? If so, stores its key and value.
bool parseKeyLine(const std::string& line, std::string& key, std::string& value);

} // namespace kravix
