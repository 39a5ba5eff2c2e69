#pragma once

#include <QByteArray>
#include <QString>

namespace vandrel {

inline constexpr qsizetype kUpdatePublicKeyBytes = 32;
inline constexpr qsizetype kUpdateSignatureBytes = 64;

// Ed25519: true only for a well-formed signature by the holder of `publicKey` over `message`.
bool verifyUpdateSignature(QByteArrayView message, QByteArrayView signature, QByteArrayView publicKey);

// The same over a file's bytes, mapped rather than read into memory; false when it cannot be read.
bool verifyUpdateFileSignature(const QString& path, QByteArrayView signature, QByteArrayView publicKey);

} // namespace vandrel
