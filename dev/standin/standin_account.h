#pragma once

#include "base/json.h"

#include <QString>

namespace vandrel::standin {

// The one account the stand-ins know. The README names the phone and the code, the end-to-end
// test signs in with them.
inline constexpr const char* kDemoPhone = "13900000001";
inline constexpr const char* kDemoCode = "246810";
inline constexpr qint64 kDemoStaffId = 1001;
inline constexpr const char* kDemoName = "林晓";
inline constexpr const char* kDemoDepartment = "演示服装行";

// App sessions and tokens the stand-ins hand out carry this prefix; any such value is accepted
// later, so a session stored by one run of the stand-ins still works in the next.
inline constexpr const char* kTokenPrefix = "standin-";

// The signed-in identity as the identity service sends it ("me").
Json demoMe();
// The IM user id of the demo account and of the other people in its rooms.
QString demoImUserId();

bool isStandinToken(const QString& token);

} // namespace vandrel::standin
