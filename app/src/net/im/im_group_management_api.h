#pragma once

#include "records/im/im_room_records.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

namespace vandrel {

// Group rooms of people.
class ImGroupManagementApi {
public:
    virtual ~ImGroupManagementApi() = default;

    // Creates a group of the given people (trimmed, duplicates dropped); fails with
    // ImApiException of kind unknown when the new room is not active.
    virtual QCoro::Task<ImCreatedRoom> roomCreateHumanGroup(QString clientRequestId, QStringList members,
                                                            QString title) = 0;
};

} // namespace vandrel
