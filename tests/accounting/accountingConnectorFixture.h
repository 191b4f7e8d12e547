#pragma once

// The accounting connectors against fake Xero and Intuit services on the fake
// server (the test bed points the build settings at it), a fake browser for
// the sign-in.

#include "accounting/fakeLauncher.h"
#include "support/connectors/connectorTestBed.h"
#include "integration/connectors/oauth/storedCredentials.h"

#include <QTcpServer>

#include <string>

namespace tuvek::testing {

class AccountingConnectorTest : public ConnectorTestBed {
protected:
    AccountingConnectorTest() {
        services->settings.xeroRedirectPort = "0";
        quickBookPort = freePort();
        services->settings.quickbooksRedirectPort = std::to_string(quickBookPort);
        services->signIns.setLauncher(launcher);
    }

    static quint16 freePort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
    quint16 quickBookPort = 0;
};

}  // namespace tuvek::testing
