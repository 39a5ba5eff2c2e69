#pragma once

#include "base/json.h"
#include "fake_http_server.h"

#include <QString>

#include <optional>

namespace vandrel::standin {

// The company directory of the demo account's company, as the CRM identity service answers its
// "nv-quorlin-directory-*" operations: people by name or phone, departments by name or below a
// parent (the company at the root), and a selection of departments and people resolved into its
// members under the directory's strict envelope, refusing one of more than the asked maximum
// (46005 with the total) and an empty one (46006).
//
//   演示服装行 (d-company): 林晓 (the demo account)
//     面料采购部 (d-fabric): 周敏, 陈刚
//       针织组 (d-knit): 王雪, 李明
//     设计中心 (d-design): 赵婷, 孙磊, 吴芳
//     仓储物流部 (d-logistics): 郑强
class StandinDirectory {
public:
    using Reply = testing::FakeHttpServer::Reply;

    // The reply to one directory operation with its parameters; none for an operation that is
    // not the directory's.
    static std::optional<Reply> handle(const QString& operation, const Json& parameters);

    // The name the directory gives a staff principal; none for one it does not know.
    static std::optional<QString> nameOf(const QString& principal);
};

} // namespace vandrel::standin
