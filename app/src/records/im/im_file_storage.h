#pragma once

#include <QString>

namespace vandrel {

// Where an uploaded IM file lives: the document service or the VOD service.
enum class ImFileStorage { doc, vod };

// "doc" or "vod".
QString imFileStorageName(ImFileStorage storage);
// "ImFileStorage." followed by the name.
QString imFileStorageText(ImFileStorage storage);

} // namespace vandrel
