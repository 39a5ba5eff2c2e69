#pragma once

#include "records/im/im_media_presentation.h"
#include "records/wire_rules.h"

#include <QString>

#include <optional>

namespace vandrel {

// How a file message looks (voice, image, video or file row) and the name it shows. It
// trusts no URL: a file outside the allow-lists is still listed, just never fetched.
class ImFilePresentationFacts {
public:
    ImFilePresentationFacts(ImMediaPresentationKind kind, QString name);

    // Null for content that is oversized, malformed or unsafe to show. Never raises.
    static std::optional<ImFilePresentationFacts> fromContent(const QString& content);
    // The same over content already parsed (and size-checked) by the caller.
    static std::optional<ImFilePresentationFacts> fromObject(const Json& object);

    ImMediaPresentationKind kind() const { return m_kind; }
    // The display name as received.
    const QString& name() const { return m_name; }

    friend bool operator==(const ImFilePresentationFacts&, const ImFilePresentationFacts&) = default;

private:
    ImMediaPresentationKind m_kind;
    QString m_name;
};

} // namespace vandrel
