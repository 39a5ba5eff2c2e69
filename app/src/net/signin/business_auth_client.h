#pragma once

// One sign-in client per business provider, all with the same two operations, so the login page
// treats the providers alike: ask for an SMS code, sign in. Each wraps its provider's own client
// and turns that client's failures into BusinessAuthException, whose message the page shows.
// Failures of any other type pass through unchanged.

#include "net/dovetta/dovetta_sim_api.h"
#include "net/pellum/pellum_confc_api.h"
#include "net/signin/crm_sign_in_client.h"
#include "records/identity/business_sign_in.h"

#include <QString>

#include <QCoroTask>

#include <memory>

namespace vandrel {

// A provider's sign-in as the login page sees it. The clients keep no state beyond their
// provider's client, and a running call needs nothing of the object that started it.
class BusinessAuthClient {
public:
    virtual ~BusinessAuthClient();

    virtual BusinessProviderCode providerCode() const = 0;
    // Completes once the service accepted to send an SMS code to `mobile`.
    virtual QCoro::Task<> sendCaptcha(QString mobile) const = 0;
    // Signs in; the outcome is always the client's own provider's.
    virtual QCoro::Task<BusinessLoginOutcome> login(QString account, QString code) const = 0;

protected:
    BusinessAuthClient() = default;
    BusinessAuthClient(const BusinessAuthClient&) = delete;
    BusinessAuthClient& operator=(const BusinessAuthClient&) = delete;
};

// The CRM sign-in over the hub sign-in service. The service judges the inputs; nothing is
// checked here.
class CrmBusinessAuthClient final : public BusinessAuthClient {
public:
    // `api` must not be null (ArgumentError "api").
    explicit CrmBusinessAuthClient(std::shared_ptr<const CrmSignInClient> api);

    BusinessProviderCode providerCode() const override { return BusinessProviderCode::crm; }
    QCoro::Task<> sendCaptcha(QString mobile) const override;
    // A CrmBusinessLoginOutcome; a login result without a usable subject is `badResponse`.
    QCoro::Task<BusinessLoginOutcome> login(QString mobile, QString captcha) const override;

private:
    std::shared_ptr<const CrmSignInClient> m_api;
};

// The Pellum sign-in over the configuration centre. The mobile number and the code are checked
// before anything is sent.
class PellumBusinessAuthClient final : public BusinessAuthClient {
public:
    // `api` must not be null (ArgumentError "api").
    explicit PellumBusinessAuthClient(std::shared_ptr<const PellumConfcApi> api);

    BusinessProviderCode providerCode() const override { return BusinessProviderCode::pellum; }
    QCoro::Task<> sendCaptcha(QString mobile) const override;
    // A PellumBusinessLoginOutcome with the account sets to choose from (none when the account
    // has one). The code is sent as entered, but one that is blank is refused.
    QCoro::Task<BusinessLoginOutcome> login(QString mobile, QString code) const override;
    // Enters one of `outcome`'s account sets: the outcome of the regenerated session, with no
    // account sets left to choose. A tenant that is not among the outcome's (by business unit)
    // is refused before anything is sent.
    QCoro::Task<PellumBusinessLoginOutcome> selectTenant(PellumBusinessLoginOutcome outcome,
                                                         PellumAccessibleTenant tenant) const;

    // Exactly eleven ASCII digits, the first of them 1; nothing is trimmed.
    static bool isValidMobile(const QString& mobile);

private:
    std::shared_ptr<const PellumConfcApi> m_api;
};

// The Dovetta sign-in over the shop-diary service: account and password, no SMS code.
class DovettaBusinessAuthClient final : public BusinessAuthClient {
public:
    // `api` must not be null (ArgumentError "api").
    explicit DovettaBusinessAuthClient(std::shared_ptr<const DovettaSimApi> api);

    BusinessProviderCode providerCode() const override { return BusinessProviderCode::dovetta; }
    // Always refused, without a request: this provider signs in with a password.
    QCoro::Task<> sendCaptcha(QString mobile) const override;
    // loginWithPassword() without force.
    QCoro::Task<BusinessLoginOutcome> login(QString account, QString password) const override;
    // An account signed in elsewhere fails with `unauthorized` and takeoverRequired; repeating
    // with `force` takes the account over.
    QCoro::Task<DovettaBusinessLoginOutcome> loginWithPassword(QString account, QString password,
                                                               bool force = false) const;

private:
    std::shared_ptr<const DovettaSimApi> m_api;
};

} // namespace vandrel
