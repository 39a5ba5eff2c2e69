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
    principal["lumadeck_user_id"] = "u-" + std::to_string(kDemoStaffId);
    Json me = Json::object();
    me["principal"] = std::move(principal);
    me["roles"] = Json::array({"staff", "team_member"});
    Json capabilities = Json::object();
    capabilities["im"] = true;
    // The demo staff member is on a device hub team as well: that workspace is what opens the
    // account's file cache, so without it the rooms could show files but never download them.
    // Its hub is the stand-ins' empty one.
    capabilities["lumadeck"] = true;
    me["capabilities"] = std::move(capabilities);
    return me;
}

QString demoImUserId() { return QStringLiteral("staff:%1").arg(kDemoStaffId); }

bool isStandinToken(const QString& token) { return token.startsWith(QLatin1String(kTokenPrefix)); }

} // namespace vandrel::standin
