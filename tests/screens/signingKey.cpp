/*
 * Makes a random Ed25519 pair with OpenSSL and gives out the public half as hex or PEM, and
 * signatures as base64. The constructor throws when it gets no key, so the other methods can rely
 * on key_ until the destructor frees it.
 */
#include "signingKey.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <stdexcept>

namespace tuvek::testing {

SigningKey::SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
    if (!key_) throw std::runtime_error("Ed25519 key generation failed");
}

SigningKey::~SigningKey() { EVP_PKEY_free(key_); }

QString SigningKey::publicHex() const {
    unsigned char raw[32];
    std::size_t size = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_, raw, &size);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(raw), int(size)).toHex());
}

QString SigningKey::publicPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key_);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // Copies the text out before BIO_free() releases the buffer that data points into.
    const QString pem = QString::fromLatin1(data, int(size));
    BIO_free(bio);
    return pem;
}

QByteArray SigningKey::signBase64(const QByteArray& message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char sig[64];
    std::size_t size = sizeof sig;
    // No digest is named, as Ed25519 does its own hashing and signs the message in one call.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
    EVP_DigestSign(ctx, sig, &size, reinterpret_cast<const unsigned char*>(message.constData()),
                   std::size_t(message.size()));
    EVP_MD_CTX_free(ctx);
    return QByteArray(reinterpret_cast<const char*>(sig), int(size)).toBase64();
}

}  // namespace tuvek::testing
