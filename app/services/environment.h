#pragma once

// The authority's environment as the services that call it see it: what the
// stored choice resolves to now. states/envState keeps and stores that choice.

#include <QString>

#include <stdexcept>

namespace tuvek {

struct EnvConfig {
    QString baseUrl;          // scheme and host, no trailing "/"
    QString apiKey;           // the environment's access key
    QString environmentName;  // "Production", "SandBox" or "default"
};

// No environment has been chosen on this machine yet.
class NoEnvironmentError : public std::out_of_range {
public:
    NoEnvironmentError() : std::out_of_range("No environment is stored yet.") {}
};

class Environment {
public:
    virtual ~Environment() = default;
    // The current environment's address and key. Throws NoEnvironmentError
    // while none is chosen.
    virtual EnvConfig getURL() const = 0;
};

}  // namespace tuvek
