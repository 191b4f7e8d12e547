#pragma once

// Network seams for tests: a probe whose answers are scripted and the
// interface listing of a made-up machine.

#include "platform/netInfo.h"
#include "platform/netProbe.h"

#include <QStringList>

namespace tuvek::testing {

class FakeProbe final : public NetProbe {
public:
    enum class Answer { reachable, noAddress, noNetwork };
    Answer answer = Answer::reachable;
    int calls = 0;
    QCoro::Task<bool> reachable() override {
        ++calls;
        if (answer == Answer::noNetwork) throw ProbeError("Failed host lookup: 'probe.test'");
        co_return answer == Answer::reachable;
    }
};

class FakeNetInfo final : public NetInfo {
public:
    QString mac = QStringLiteral("00-1A-2B-3C-4D-5E");
    QStringList ipv4;
    QString macText() const override { return mac; }
    QStringList ipv4Addresses() const override { return ipv4; }
};

}  // namespace tuvek::testing
