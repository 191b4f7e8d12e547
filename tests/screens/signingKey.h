#pragma once

// A throw-away Ed25519 key pair for signing test installers.

#include <QByteArray>
#include <QString>

#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

namespace tuvek::testing {

class SigningKey {
public:
    SigningKey();  // a fresh random pair
    ~SigningKey();
    QString publicHex() const;  // the 32 raw bytes as 64 hex digits
    QString publicPem() const;
    QByteArray signBase64(const QByteArray& message) const;

private:
    EVP_PKEY* key_;
};

}  // namespace tuvek::testing
