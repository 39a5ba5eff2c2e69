/*
 * Builds the exception text from the failure name before the member takes it over.
 */
#include "records/im/im_transport_exception.h"

namespace vandrel {

ImTransportException::ImTransportException(QString failureName)
    : std::runtime_error("IM transport failed: " + failureName.toStdString())
    , m_failureName(std::move(failureName)) {}

} // namespace vandrel
