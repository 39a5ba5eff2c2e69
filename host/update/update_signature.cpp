/*
 * Checks detached signatures with libsodium, over bytes in memory or over a mapped file. The file
 * variant ends in the memory variant, so both share its length checks, and a failure at any step
 * gives false.
 */
#include "host/update/update_signature.h"

#include <QFile>

#include <sodium.h>

namespace vandrel {

namespace {

bool sodiumReady()
{
    // Initialised once, on first use; libsodium answers a negative number only on failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

bool verifyUpdateSignature(QByteArrayView message, QByteArrayView signature, QByteArrayView publicKey)
{
    // The library takes bare pointers for signature and key, so wrong lengths must stop here.
    if (!sodiumReady() || signature.size() != kUpdateSignatureBytes
        || publicKey.size() != kUpdatePublicKeyBytes)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(message.data()),
                                       static_cast<unsigned long long>(message.size()),
                                       reinterpret_cast<const unsigned char*>(publicKey.data()))
           == 0;
}

bool verifyUpdateFileSignature(const QString& path, QByteArrayView signature, QByteArrayView publicKey)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    // An empty file cannot be mapped, so it is checked as an empty message.
    if (size == 0)
        return verifyUpdateSignature(QByteArrayView(), signature, publicKey);
    uchar* bytes = file.map(0, size);
    if (!bytes)
        return false;
    const bool valid = verifyUpdateSignature(QByteArrayView(reinterpret_cast<const char*>(bytes), size),
                                             signature, publicKey);
    file.unmap(bytes);
    return valid;
}

} // namespace vandrel
