#pragma once

#include "records/im/im_member_records.h"

#include <QString>

#include <QCoroTask>

#include <optional>

namespace vandrel {

// The user's own IM profile: avatar and personal signature.
class ImProfileApi {
public:
    virtual ~ImProfileApi() = default;

    virtual QCoro::Task<ImProfile> profileGet() = 0;
    // An empty signature clears it. Gives the stored signature, trimmed, or none.
    virtual QCoro::Task<std::optional<QString>> profileSignatureSet(QString signature) = 0;
    // Gives the stored avatar address.
    virtual QCoro::Task<QString> profileAvatarSet(QString avatarUrl) = 0;
};

} // namespace vandrel
