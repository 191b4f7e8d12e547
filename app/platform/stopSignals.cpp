/*
 * Carries a stop signal out of handler context to the event loop through one process-wide pipe,
 * since a plain handler is given no object to work on. The constructor makes the pipe and its
 * notifier before installing a handler, and release() undoes that for both the destructor and a
 * failed constructor. A pipeFds[0] other than -1 marks the place as taken.
 */
#include "platform/stopSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace tuvek {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int pipeFds[2] = {-1, -1};

// Async-signal-safe: one byte to the pipe, errno as it was.
void onStopSignal(int signal) {
    // The interrupted code may be about to read errno, which write() can change.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto written = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}

}  // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
    if (pipeFds[0] != -1) throw std::logic_error("Stop signals are handled already.");
    // Non-blocking at both ends: a full pipe cannot hang the handler, and readPipe() stops once
    // the pipe is empty.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("Stop signals: no pipe: ") + std::strerror(errno));
    notifier_ = std::make_unique<QSocketNotifier>(pipeFds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readPipe(); });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals) {
        if (::sigaction(signal, &action, nullptr) == 0) continue;
        // Built before release(), whose calls may overwrite errno.
        const std::string error = std::string("Stop signals: no handler: ") + std::strerror(errno);
        // A constructor that throws gets no destructor call, so the clean-up happens here.
        release();
        throw std::runtime_error(error);
    }
}

StopSignals::~StopSignals() { release(); }

void StopSignals::release() {
    // Handlers go first, so that none writes to a closed descriptor.
    for (const int signal : kSignals) std::signal(signal, SIG_DFL);
    notifier_.reset();
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

void StopSignals::readPipe() {
    unsigned char bytes[16];
    ssize_t n;
    while ((n = ::read(pipeFds[0], bytes, sizeof bytes)) > 0) {
        // Only the first asks for the stop: the ones after it find it running.
        if (received_ == 0) {
            // The oldest byte wins: SIGTERM then SIGINT arrive as 15, 2, and only 15 is announced.
            received_ = bytes[0];
            Q_EMIT stopAsked(received_);
        }
    }
}

}  // namespace tuvek
