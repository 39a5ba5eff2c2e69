#pragma once

// The service addresses of the business providers' sign-ins in this build. Packaging passes the
// real ones (-DVANDREL_CONFC_BASE_URL=... and so on); the defaults are placeholders for
// development and tests, which point the clients at their own loopback servers.

#ifndef VANDREL_CONFC_BASE_URL
#define VANDREL_CONFC_BASE_URL "https://confc.vandrel.example/confc/"
#endif

#ifndef VANDREL_DOVETTA_SERVICE_URL
#define VANDREL_DOVETTA_SERVICE_URL "https://diary.vandrel.example"
#endif

#ifndef VANDREL_DOVETTA_WHOLESALE_BASE_URL
#define VANDREL_DOVETTA_WHOLESALE_BASE_URL "https://wholesale.vandrel.example:8443/pellum/"
#endif

#ifndef VANDREL_PELLUM_GATEWAY_URL
#define VANDREL_PELLUM_GATEWAY_URL "https://gateway.vandrel.example/pellum/api.do"
#endif

#include "base/standin_ports.h"

#include <QString>

namespace vandrel {

// The configuration-centre service base of the Pellum and garment sign-ins.
inline QString configurationCentreBaseUrl() { return serviceSetting(QStringLiteral(VANDREL_CONFC_BASE_URL)); }
// The shop-diary service origin; it also becomes a Dovetta session's service address.
inline QString dovettaServiceUrl() { return serviceSetting(QStringLiteral(VANDREL_DOVETTA_SERVICE_URL)); }
// The wholesale server address every Dovetta sign-in names.
inline QString dovettaWholesaleBaseUrl()
{
    return serviceSetting(QStringLiteral(VANDREL_DOVETTA_WHOLESALE_BASE_URL));
}
// The wholesale gateway through which a garment tenant's Pellum session reaches its system.
inline QString pellumGatewayUrl() { return serviceSetting(QStringLiteral(VANDREL_PELLUM_GATEWAY_URL)); }

} // namespace vandrel
