#pragma once

#include <QString>

#include <chrono>

// The mobile number with which app reviewers sign in; the hub sign-in service switches to its
// review sign-in for it. Packaging may pass another one with -DVANDREL_APP_REVIEW_MOBILE=...
#ifndef VANDREL_APP_REVIEW_MOBILE
#define VANDREL_APP_REVIEW_MOBILE "15807293046"
#endif

namespace vandrel {

// Build-time settings of the CRM sign-in client.
struct CrmSignInSettings {
    // Compared exactly with the number the user typed (no trimming).
    QString appReviewMobile = QStringLiteral(VANDREL_APP_REVIEW_MOBILE);
    // Longest wait for one whole exchange with the sign-in service.
    std::chrono::milliseconds exchangeTimeout = std::chrono::seconds(30);
};

} // namespace vandrel
