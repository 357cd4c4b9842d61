/*
 * Runs a tool as a child process and collects its output, its messages and the way it ended. SetUp
 * makes a unique root directory with a work folder inside; run() starts the tool in that folder
 * but keeps the file for standard error in the root, so entries() lists only what the test and the
 * tool put there. Standard output comes through a pipe that is drained before the child is waited
 * for, since a child blocked on a full pipe would never end. TearDown removes the whole root.
 */
#include "tool_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace tooltest {

namespace {

// Generous even under sanitizers; only a hung tool ever meets it.
constexpr unsigned RunLimitSeconds = 120;

// A file that cannot be opened gives an empty string, so readFile() does not tell a missing file
// from an empty one.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

void ToolTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kravix-tools-XXXXXX").string();
    // mkdtemp writes the unique name over the X characters, so it needs a writable buffer, which
    // then holds the path.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    work_ = root_ / "work";
    std::filesystem::create_directory(work_);
}

void ToolTest::TearDown() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

RunResult ToolTest::run(const char* path, const std::vector<std::string>& args) {
    RunResult result;
    // Everything the child needs is prepared before the fork.
    std::vector<std::string> argvStrings{path};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    // The pointers refer into argvStrings, which must not change from here on.
    std::vector<char*> argv;
    for (std::string& s : argvStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string workDir = work_.string();
    const std::string errPath = (root_ / "stderr").string();

    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return result;
    }
    pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return result;
    }
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The child leaves by _exit, so the buffered output it inherited from the test program is
        // not flushed a second time.
        if (in < 0 || err < 0 || chdir(workDir.c_str()) != 0)
            _exit(127);
        dup2(in, 0);
        dup2(pipeFds[1], 1);
        dup2(err, 2);
        close(pipeFds[0]);
        close(pipeFds[1]);
        alarm(RunLimitSeconds); // survives exec: a hang ends by SIGALRM
        execv(path, argv.data());
        _exit(127);
    }
    // Without this the pipe would keep a writer, and the loop below would never see its end.
    close(pipeFds[1]);
    char buffer[65536];
    for (;;) {
        ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0)
            result.out.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(pipeFds[0]);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    result.exitedNormally = WIFEXITED(wstatus);
    if (result.exitedNormally)
        result.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        result.signal = WTERMSIG(wstatus);
    result.err = readAll(errPath);
    return result;
}

void ToolTest::writeFile(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(file(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void ToolTest::writeFile(const std::string& name, const std::string& text) const {
    std::ofstream out(file(name), std::ios::binary);
    out << text;
}

Bytes ToolTest::readFile(const std::string& name) const {
    std::string s = readAll(file(name));
    return Bytes(s.begin(), s.end());
}

std::vector<std::string> ToolTest::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(work_))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace tooltest
