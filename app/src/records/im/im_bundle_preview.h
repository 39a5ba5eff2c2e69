#pragma once

#include "records/wire_rules.h"

#include <QList>
#include <QString>

#include <optional>

namespace vandrel {

// One preview line of a forwarded chat bundle: who said it and a summary of what.
class ImBundlePreview {
public:
    static constexpr qsizetype kMaxPreviews = 3;

    // Both texts are trimmed; callers keep only non-blank ones.
    ImBundlePreview(QString senderDisplayName, QString summary);

    // The previews of a "bundle_preview" value: at most three, in order, from entries whose
    // two fields are strings that are non-blank once trimmed; other entries are skipped and
    // do not count. A value that is not an array gives none.
    static QList<ImBundlePreview> decodeList(const Json* value);
    // {"sender_display_name", "summary"}
    Json toJson() const;

    const QString& senderDisplayName() const { return m_senderDisplayName; }
    const QString& summary() const { return m_summary; }

    friend bool operator==(const ImBundlePreview&, const ImBundlePreview&) = default;

private:
    QString m_senderDisplayName;
    QString m_summary;
};

// The row and preview text of a forwarded-bundle message: its content trimmed, or
// "[聊天记录]" when that is empty or looks like raw JSON.
QString imForwardBundlePreviewText(const std::optional<QString>& content);

} // namespace vandrel
