#pragma once

// The accounting connectors against fake Xero and Intuit services on the fake
// server: build settings pointed at it, a fake browser for the sign-in.

#include "accounting/fakeLauncher.h"
#include "support/connectors/connectorTestBed.h"
#include "integration/connectors/oauth/storedCredentials.h"

#include <QTcpServer>

#include <map>

namespace tuvek::testing {

class AccountingConnectorTest : public ConnectorTestBed {
protected:
    AccountingConnectorTest() {
        const QByteArray base = server.baseUrl().toUtf8();
        for (const char* name : {"TUVEK_XERO_LOGIN_URL", "TUVEK_XERO_IDENTITY_URL", "TUVEK_XERO_API_URL",
                                 "TUVEK_INTUIT_APPCENTER_URL", "TUVEK_INTUIT_OAUTH_URL", "TUVEK_INTUIT_PLAYGROUND_URL"})
            setEnv(name, base);
        setEnv("TUVEK_XERO_REDIRECT_PORT", "0");
        quickBookPort = freePort();
        setEnv("TUVEK_QUICKBOOKS_REDIRECT_PORT", QByteArray::number(quickBookPort));
        services->signIns.setLauncher(launcher);
    }
    ~AccountingConnectorTest() override {
        for (const auto& [name, old] : saved_) {
            if (old)
                qputenv(name.c_str(), *old);
            else
                qunsetenv(name.c_str());
        }
    }

    void setEnv(const char* name, const QByteArray& value) {
        if (!saved_.count(name))
            saved_[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
        qputenv(name, value);
    }

    static quint16 freePort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
    quint16 quickBookPort = 0;

private:
    std::map<std::string, std::optional<QByteArray>> saved_;
};

}  // namespace tuvek::testing
