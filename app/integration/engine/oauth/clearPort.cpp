/*
 * Sorts the listeners of a port into this process, stale copies of the app and everyone else, and
 * ends only the stale copies. The identity passed as self decides the sorting. The outcome then
 * reports what matters most to a caller that wants the port: a foreign holder first, then a copy
 * that was ended, then the process itself.
 */
#include "integration/engine/oauth/clearPort.h"

#include <QDebug>
#include <QString>

#include <unistd.h>

namespace tuvek {

ProcessIdentity ProcessIdentity::current() {
    ProcessIdentity self;
    self.pid = static_cast<long>(::getpid());
    self.uid = static_cast<unsigned>(::getuid());
    self.exe = platform::ProcessTable().executableOf(self.pid);
    return self;
}

ClearPortOutcome clearPort(std::uint16_t port, const platform::ProcessTable& processes, const ProcessIdentity& self) {
    const std::string portText = std::to_string(port);
    ClearPortOutcome outcome;
    const std::vector<platform::PortHolder> holders = processes.listenersOn(port);
    if (holders.empty()) {
        // An empty list does not prove the port free: a listener that shows up only in this
        // broader check is reported as another user's.
        outcome.kind = processes.anyListenerOn(port) ? ClearPortOutcome::heldByOther : ClearPortOutcome::nothingFound;
        outcome.text = outcome.kind == ClearPortOutcome::heldByOther
                           ? "Port " + portText + " is held by a process of another user; it is not ended."
                           : "No process found using port " + portText + ".";
        qDebug().noquote() << QString::fromStdString(outcome.text);
        return outcome;
    }
    bool ended = false;
    bool own = false;
    std::string other;
    for (const auto& holder : holders) {
        if (holder.pid == self.pid) {
            own = true;
            continue;
        }
        // An unknown own executable matches nothing; otherwise two empty paths would compare equal
        // and an unidentified process of the same user would be ended.
        const bool staleCopy = holder.uid == self.uid && !self.exe.empty() && holder.exe == self.exe;
        if (!staleCopy) {
            if (other.empty())
                other = "Port " + portText + " is held by process " + std::to_string(holder.pid) + " (" +
                        (holder.exe.empty() ? std::string("unknown program") : holder.exe) + "); it is not ended.";
            continue;
        }
        if (processes.kill(holder.pid)) {
            ended = true;
            const std::string line = "Process with PID " + std::to_string(holder.pid) + " using port " + portText +
                                     " has been terminated.";
            qDebug().noquote() << QString::fromStdString(line);
            outcome.text = line;
        }
    }
    // A foreign holder outweighs a copy ended in the same pass, since the port stays taken; its
    // text replaces the termination line.
    if (!other.empty()) {
        outcome.kind = ClearPortOutcome::heldByOther;
        outcome.text = other;
        qDebug().noquote() << QString::fromStdString(other);
    } else if (ended) {
        outcome.kind = ClearPortOutcome::endedStaleCopy;
    } else if (own) {
        outcome.kind = ClearPortOutcome::ownProcess;  // nothing to end, nothing to print
    } else {
        // Reached only when each holder was a stale copy and no kill succeeded.
        outcome.kind = ClearPortOutcome::heldByOther;
        outcome.text = "A stale copy of this app holds port " + portText + " and could not be ended.";
        qDebug().noquote() << QString::fromStdString(outcome.text);
    }
    return outcome;
}

}  // namespace tuvek
