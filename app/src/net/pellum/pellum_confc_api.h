#pragma once

#include "records/provider/pellum_confc_reply.h"
#include "records/provider/pellum_session.h"
#include "records/provider/provider_services.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <utility>

namespace vandrel {

// What a Pellum login hands back: the session and, when the account has several account sets,
// the sets to choose from (empty when it has one).
struct PellumLoginExchange {
    PellumBusinessSession session;
    QList<PellumAccessibleTenant> accessibleTenants;
};

// Client of the configuration centre for the Pellum sign-in: asks for the SMS code, logs in
// (listing the account sets when there are several) and regenerates the session for the
// account set the user picks. Every call is one form POST of "apiKey" and "jsonParam" to the
// service's "api.do", answered by a JSON envelope. Every failure is a PellumConfcException.
// The operations do not check their inputs; the sign-in client above does.
//
// Holds no state between calls, and a running call needs nothing of the object that started
// it, so the object may go away while calls run.
class PellumConfcApi {
public:
    using FormFields = QList<std::pair<QString, QString>>;
    // Sends one form and gives the reply, or fails with PellumConfcException; replaceable so
    // that another transport can carry the calls.
    using PostFunction = std::function<QCoro::Task<PellumConfcHttpResponse>(QUrl, FormFields)>;

    // `baseAddress` is the service base (its path ends in "/confc/"); calls go to it followed
    // by "api.do". An empty `post` selects defaultPost().
    explicit PellumConfcApi(QString baseAddress = configurationCentreBaseUrl(), PostFunction post = {});

    const QString& baseAddress() const { return m_baseAddress; }
    // The base address followed by "api.do", with one "/" between when the base lacks it.
    QUrl apiUri() const;

    // Completes once the service accepted to send an SMS code to `mobile`.
    QCoro::Task<> sendCaptcha(QString mobile) const;
    // Logs in with the SMS code as entered (untrimmed).
    QCoro::Task<PellumLoginExchange> login(QString mobile, QString captcha) const;
    // The session of `session`'s user in the account set `tenant`.
    QCoro::Task<PellumBusinessSession> regenerateSession(PellumBusinessSession session,
                                                         PellumAccessibleTenant tenant) const;

    // The default transport: a network manager of its own per call, the content type
    // "application/x-www-form-urlencoded", the fields form-encoded in order, the phase limits
    // above and the body read as strict UTF-8. Any failure on the way is `unavailable` without
    // a code.
    static QCoro::Task<PellumConfcHttpResponse> defaultPost(QUrl url, FormFields fields);

private:
    QString m_baseAddress;
    PostFunction m_post;
};

} // namespace vandrel
