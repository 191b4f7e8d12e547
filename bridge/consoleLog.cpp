#include "consoleLog.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace bridge::console {
namespace {

std::mutex& lineMutex() {
    static std::mutex m;
    return m;
}

void write(std::FILE* stream, std::string_view line) {
    // One stdio call per line rather than two.
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole.push_back('\n');
    std::lock_guard lock(lineMutex());
    std::fwrite(whole.data(), 1, whole.size(), stream);
    // The app reads our output through a pipe: flush so each line leaves at once.
    std::fflush(stream);
}

}  // namespace

void out(std::string_view line) { write(stdout, line); }
void err(std::string_view line) { write(stderr, line); }

std::string localStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &local);
    return buf;
}

}  // namespace bridge::console
