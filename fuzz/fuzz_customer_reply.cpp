#include "fuzz_support.h"
#include "records/customer/customer_records.h"
#include "records/json_input.h"

#include <QSet>

#include <exception>

using namespace vandrel;

namespace {

// Whatever decodes holds the records' own rules.
void checkSession(const Json& data)
{
    try {
        const CustomerSession session = CustomerSession::fromJson(data);
        if (!(CustomerSession::create(session) == session))
            __builtin_trap();
    } catch (const std::exception&) {
    }
}

void checkTenants(const Json& data)
{
    try {
        const QList<CustomerTenant> tenants = CustomerTenant::decodeAccessible(data);
        QSet<qint64> ids;
        for (const CustomerTenant& tenant : tenants) {
            if (!(CustomerTenant::create(tenant) == tenant) || tenant.label().isEmpty()
                || ids.contains(tenant.tenantId))
                __builtin_trap();
            ids.insert(tenant.tenantId);
        }
    } catch (const std::exception&) {
    }
}

} // namespace

// A user-centre reply body: the envelope rules and failure mapping, then the session and the
// tenant list read from its data (or from the whole value, for shapes the envelope refuses).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString body = fuzz::text(data, size);
    for (const bool allowEmptyData : {false, true}) {
        try {
            const Json replyData = customerReplyData({.statusCode = 200, .body = body}, allowEmptyData);
            checkSession(replyData);
            checkTenants(replyData);
        } catch (const CustomerApiException& error) {
            if (error.toString().isEmpty())
                __builtin_trap();
        }
    }
    if (const std::optional<Json> json = parseOutsideJson(body)) {
        checkSession(*json);
        checkTenants(*json);
    }
    return 0;
}
