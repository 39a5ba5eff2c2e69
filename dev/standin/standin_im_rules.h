#pragma once

// What the stand-in IM service's parts share: the people of the demo account's rooms, the
// service's error replies and the reading of request bodies.

#include "base/json.h"
#include "fake_http_server.h"

#include <QString>

#include <optional>

namespace vandrel::standin {

inline const QString kStandinMe = QStringLiteral("staff:1001");
inline const QString kStandinZhou = QStringLiteral("staff:1002");
inline const QString kStandinChen = QStringLiteral("staff:1003");
inline const QString kStandinWang = QStringLiteral("staff:1004");
inline const QString kStandinLi = QStringLiteral("staff:1005");
inline const QString kStandinAgentId = QStringLiteral("fabric-helper");
inline const QString kStandinAgent = QStringLiteral("agent:fabric-helper");
inline const QString kStandinAgentName = QStringLiteral("面料助手");

// The video of 周敏's room: a file of the video service that the document service's address
// serves ("/doc/files/<id>", with range reads), 20 s of moving Motion-JPEG frames.
inline constexpr const char* kStandinSampleVideoId = "vod-sample-video";
inline constexpr int kStandinSampleVideoWidth = 320;
inline constexpr int kStandinSampleVideoHeight = 180;
inline constexpr int kStandinSampleVideoSeconds = 20;
inline constexpr int kStandinSampleVideoFps = 5;

// Who a principal is, as member lists and notices name them.
QString standinDisplayName(const QString& principal);
// "agent" for an agent principal, "team" for a person.
QString standinRoleOf(const QString& principal);
QString standinIsoTime(const QDateTime& time);
QString standinIsoNow();

// The IM service's refusal: {"code", "error"} with the status.
testing::FakeHttpServer::Reply standinImError(int status, const char* code, const char* message);

// A request body that is a JSON object; none for anything else.
std::optional<Json> standinJsonBody(const testing::FakeHttpServer::Request& request);
// The text under `key` when it is a string; empty otherwise.
QString standinText(const Json& object, const char* key);
// The integer under `key` when it is a JSON integer; none otherwise.
std::optional<qint64> standinInteger(const Json& object, const char* key);

// The address of a picture of a person or agent, served by the document service of the
// stand-ins; the same `key` always gives the same picture.
QString standinAvatarUrl(const QString& origin, const QString& key);

} // namespace vandrel::standin
