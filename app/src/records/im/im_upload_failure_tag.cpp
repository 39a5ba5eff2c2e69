/*
 * Logs an unknown upload error by type alone; both overloads share one prefix, so their tags read
 * alike.
 */
#include "records/im/im_upload_failure_tag.h"

#include "records/im/error_type_name.h"

namespace vandrel {

QString imUploadUnknownFailureTag(const std::exception& error)
{
    return QStringLiteral("type=") + errorTypeName(error);
}

QString imUploadUnknownFailureTag(std::exception_ptr error)
{
    return QStringLiteral("type=") + errorTypeName(std::move(error));
}

} // namespace vandrel
