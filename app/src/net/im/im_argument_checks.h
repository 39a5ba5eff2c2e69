#pragma once

#include "records/wire_rules.h"

#include <QList>
#include <QString>

namespace vandrel {

// The argument rules of the IM client's operations. Each check throws ArgumentError naming the
// parameter, with a fixed English message, before anything is sent or any token fetched.
class ImArgumentChecks {
public:
    static constexpr qsizetype kMaxMsgIds = 100;
    static constexpr qsizetype kMaxClientRequestIdBytes = 128;
    static constexpr qsizetype kMaxGovernancePayloadBytes = 65536;

    // Not blank; gives the trimmed value, which is what gets sent.
    static QString requireNonEmpty(const QString& value, const QString& name);
    static QString requireNonEmpty(const QString& value, const char* name)
    {
        return requireNonEmpty(value, QString::fromLatin1(name));
    }
    // Not empty and already trimmed; sent unchanged.
    static const QString& requireWireId(const QString& value, const QString& name);
    static qint64 requirePositive(qint64 value, const QString& name);
    // 1 to 128 bytes of UTF-8.
    static const QString& requireClientRequestId(const QString& value);
    // The encoded body is at most 64 KiB of UTF-8.
    static void requireGovernancePayload(const Json& body);
    // `minimum` to 100 ids; the parameter is named `name` ("sourceMsgIds" unless given).
    static void requireMsgIds(const QList<qint64>& ids, qsizetype minimum,
                              const QString& name = QStringLiteral("sourceMsgIds"));
};

} // namespace vandrel
