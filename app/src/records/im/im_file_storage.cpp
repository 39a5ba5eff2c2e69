/*
 * Turns a storage kind into its short name, "vod" or "doc", and builds the prefixed text on it.
 */
#include "records/im/im_file_storage.h"

namespace vandrel {

QString imFileStorageName(ImFileStorage storage)
{
    return storage == ImFileStorage::vod ? QStringLiteral("vod") : QStringLiteral("doc");
}

QString imFileStorageText(ImFileStorage storage)
{
    return QStringLiteral("ImFileStorage.") + imFileStorageName(storage);
}

} // namespace vandrel
