// Runs a built tool in a temporary directory of its own and collects what it printed and wrote.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tooltest {

using Bytes = std::vector<unsigned char>;

struct RunResult {
    bool exitedNormally = false; // false: ended by a signal (a crash, or the time bound)
    int status = -1;             // exit status when exitedNormally
    int signal = 0;              // terminating signal otherwise
    std::string out;             // standard output
    std::string err;             // standard error
};

// Each test gets a fresh working directory; the tools see it as their current directory.
class ToolTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the tool at `path` with `args`, standard input empty. The run is bounded: a tool that
    // does not finish in time is stopped by a signal, which the result shows.
    RunResult run(const char* path, const std::vector<std::string>& args = {});

    std::filesystem::path file(const std::string& name) const { return work_ / name; }
    void writeFile(const std::string& name, const Bytes& bytes) const;
    void writeFile(const std::string& name, const std::string& text) const;
    Bytes readFile(const std::string& name) const;
    bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }
    // Names of the entries in the working directory, sorted.
    std::vector<std::string> entries() const;

private:
    std::filesystem::path root_;
    std::filesystem::path work_;
};

} // namespace tooltest
