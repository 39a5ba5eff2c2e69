#pragma once

// The one exchange every configuration-centre sign-in call makes (the Pellum sign-in and the
// garment user centre): a form of "apiKey" and "jsonParam" posted to the service's "api.do",
// over a fresh connection each time, with the service's phase limits.

#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>
#include <utility>

namespace vandrel {

struct ConfcFormReply {
    int status = 0;
    QString body;
};

// The service's address below `baseAddress`: "api.do", with one "/" put between when the base
// does not end with one.
QUrl confcApiAddress(const QString& baseAddress);

// Posts `fields` as "application/x-www-form-urlencoded" (exactly that type: the service matches
// it as it stands) with limits of 20 s to connect, 30 s for the reply head and 30 s for the
// body, no body silence longer than 30 s, 80 s (the three phases) for the whole call, and a
// reply of at most 1 MiB. None when no whole reply arrived in time or its body is not UTF-8;
// the failure's name (never the address or the body) is logged under `logTag`.
QCoro::Task<std::optional<ConfcFormReply>>
postConfcForm(QUrl address, QList<std::pair<QString, QString>> fields, QString logTag);

inline constexpr std::chrono::seconds kConfcConnectLimit{20};
inline constexpr std::chrono::seconds kConfcHeadLimit{30};
inline constexpr std::chrono::seconds kConfcBodyLimit{30};
inline constexpr std::chrono::seconds kConfcSilenceLimit{30};
inline constexpr std::chrono::seconds kConfcTotalLimit{80};

} // namespace vandrel
