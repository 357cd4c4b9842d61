// The solver page's entry: the console program's run over one layout file, inside the Web
// Worker that loads the module. What the run prints goes to the page as it is flushed; the
// page stops a run by ending the worker, so the run itself is never asked for keys.
#include "driver/file_run.h"
#include "platform/keyboard.h"
#include "platform/platform.h"

#include <emscripten.h>

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

// Hands text to the worker's Module.onText, which posts it to the page.
EM_JS(void, kravixWrite, (const char* text, int length),
      { Module["onText"](UTF8ToString(text, length)); });

namespace {

/// The console of the page: text is held until the run flushes it, as a terminal shows it.
class PageConsole final : public std::streambuf {
protected:
    int overflow(int c) override {
        if (c != traits_type::eof())
            pending += static_cast<char>(c);
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        pending.append(text, static_cast<std::size_t>(count));
        return count;
    }
    int sync() override {
        if (!pending.empty())
            kravixWrite(pending.data(), static_cast<int>(pending.size()));
        pending.clear();
        return 0;
    }

private:
    std::string pending;
};

class NoKeys final : public kravix::Keyboard {
public:
    bool keyWaiting() override { return false; }
    int readKey() override { return -1; }
};

} // namespace

/// Runs the solver on the layout file `layoutName` of the module's file system, with the
/// param=value items of `items` (one a line) after it, as on the console's command line.
/// Answers the console program's exit status.
extern "C" EMSCRIPTEN_KEEPALIVE int kravixRun(const char* layoutName, const char* items) {
    std::vector<std::string> words{"kravix", layoutName};
    std::string item;
    for (const char* c = items; *c != '\0'; ++c) {
        if (*c != '\n') {
            item += *c;
            continue;
        }
        if (!item.empty())
            words.push_back(item);
        item.clear();
    }
    if (!item.empty())
        words.push_back(item);
    std::vector<const char*> argv;
    for (const std::string& word : words)
        argv.push_back(word.c_str());

    PageConsole buffer;
    std::ostream console(&buffer);
    NoKeys keys;
    const int status = kravix::platform::runWithStack(
        kravix::SolverStackBytes, [&](const kravix::platform::StackGrant& grant) {
            return kravix::runSolver(static_cast<int>(argv.size()), argv.data(), console, keys,
                                     kravix::searchStackOf(grant));
        });
    console.flush();
    return status;
}
