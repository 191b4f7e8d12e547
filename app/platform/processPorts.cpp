/*
 * Finds which processes listen on a TCP port by joining two parts of the proc tree. The socket
 * tables give the inode numbers of listening sockets on the port, and the descriptor links of each
 * process are then searched for those inodes. The object holds only the root path, so each call
 * reads the current state, and a process may vanish between one step and the next; such entries
 * are mostly skipped.
 */
#include "platform/processPorts.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>

namespace tuvek::platform {

namespace fs = std::filesystem;

namespace {

// The kernel prints the socket state as two upper-case hex digits; 0A is 10, the listening state.
constexpr const char* kListenState = "0A";

bool allDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

ProcessTable::ProcessTable(std::string procRoot) : root_(std::move(procRoot)) {}

std::vector<std::uint64_t> ProcessTable::listeningInodes(std::uint16_t port) const {
    std::vector<std::uint64_t> out;
    for (const char* table : {"/net/tcp", "/net/tcp6"}) {
        std::ifstream in(root_ + table);
        std::string line;
        std::getline(in, line);  // column names
        while (std::getline(in, line)) {
            // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
            std::istringstream fields(line);
            std::string sl, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            if (!(fields >> sl >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
                continue;
            if (state != kListenState) continue;
            // The port follows the last colon in hex: "0100007F:1F90" gives 1F90, which is 8080.
            const auto colon = local.rfind(':');
            if (colon == std::string::npos) continue;
            unsigned localPort = 0;
            const std::string hex = local.substr(colon + 1);
            if (std::from_chars(hex.data(), hex.data() + hex.size(), localPort, 16).ec != std::errc{}) continue;
            if (localPort != port) continue;
            std::uint64_t number = 0;
            // Inode 0 names no socket that a descriptor link could point to, so it is left out.
            if (std::from_chars(inode.data(), inode.data() + inode.size(), number).ec == std::errc{} && number != 0)
                out.push_back(number);
        }
    }
    return out;
}

bool ProcessTable::anyListenerOn(std::uint16_t port) const { return !listeningInodes(port).empty(); }

std::vector<PortHolder> ProcessTable::listenersOn(std::uint16_t port) const {
    const std::vector<std::uint64_t> inodes = listeningInodes(port);
    std::vector<PortHolder> out;
    if (inodes.empty()) return out;
    std::vector<std::string> wanted;
    // A descriptor of a socket is a link whose text is, for inode 4321, "socket:[4321]"; the texts
    // are compared whole.
    for (auto inode : inodes) wanted.push_back("socket:[" + std::to_string(inode) + "]");
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root_, ec)) {
        const std::string name = entry.path().filename().string();
        // Only the numeric folders are processes; this also ensures that stol below is given
        // digits.
        if (!allDigits(name)) continue;
        bool holds = false;
        std::error_code fdError;
        for (const auto& fd : fs::directory_iterator(entry.path() / "fd", fdError)) {
            std::error_code linkError;
            const std::string target = fs::read_symlink(fd.path(), linkError).string();
            if (!linkError && std::find(wanted.begin(), wanted.end(), target) != wanted.end()) {
                holds = true;
                // One match is enough, so a process holding both an IPv4 and an IPv6 socket is
                // listed once.
                break;
            }
        }
        if (!holds) continue;
        PortHolder holder;
        holder.pid = std::stol(name);
        struct stat info {};
        if (::stat(entry.path().c_str(), &info) == 0) holder.uid = info.st_uid;
        holder.exe = executableOf(holder.pid);
        out.push_back(std::move(holder));
    }
    return out;
}

std::string ProcessTable::executableOf(long pid) const {
    std::error_code ec;
    std::string exe = fs::read_symlink(fs::path(root_) / std::to_string(pid) / "exe", ec).string();
    if (ec) return {};
    const std::string deleted = " (deleted)";
    // The strict comparison leaves a path made of the mark alone untouched; "/opt/db (deleted)"
    // becomes "/opt/db".
    if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
        exe.resize(exe.size() - deleted.size());
    return exe;
}

// The leading :: picks the system call instead of this method. True means the signal was accepted,
// not that the process has already gone.
bool ProcessTable::kill(long pid) const { return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0; }

}  // namespace tuvek::platform
