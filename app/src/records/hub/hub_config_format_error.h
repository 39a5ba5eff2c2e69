#pragma once

#include <QString>

#include <stdexcept>

namespace vandrel {

// A local device-hub configuration file that passed its file checks but does not hold the
// expected JSON. Start-up treats the CRM provider as signed out when it sees one.
class HubConfigFormatError : public std::runtime_error {
public:
    explicit HubConfigFormatError(const QString& message);

    QString message() const { return QString::fromStdString(what()); }
};

} // namespace vandrel
