#include "standin_account.h"

namespace vandrel::standin {

Json demoMe()
{
    Json principal = Json::object();
    principal["sub"] = "staff:" + std::to_string(kDemoStaffId);
    principal["principal_type"] = "staff";
    principal["staff_id"] = kDemoStaffId;
    principal["name"] = kDemoName;
    principal["dep_name"] = kDemoDepartment;
    Json me = Json::object();
    me["principal"] = std::move(principal);
    me["roles"] = Json::array({"staff"});
    Json capabilities = Json::object();
    capabilities["im"] = true;
    capabilities["lumadeck"] = false;
    me["capabilities"] = std::move(capabilities);
    return me;
}

QString demoImUserId() { return QStringLiteral("staff:%1").arg(kDemoStaffId); }

bool isStandinToken(const QString& token) { return token.startsWith(QLatin1String(kTokenPrefix)); }

} // namespace vandrel::standin
