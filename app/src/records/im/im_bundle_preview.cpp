/*
 * Turns the preview array of a forwarded chat bundle into records and back to JSON, and picks the
 * text shown for the bundle message itself; decodeList builds each record through the trimming
 * constructor before it tests for blank texts.
 */
#include "records/im/im_bundle_preview.h"

#include <utility>

namespace vandrel {

ImBundlePreview::ImBundlePreview(QString senderDisplayName, QString summary)
    : m_senderDisplayName(imTrimmed(senderDisplayName))
    , m_summary(imTrimmed(summary))
{
}

QList<ImBundlePreview> ImBundlePreview::decodeList(const Json* value)
{
    QList<ImBundlePreview> previews;
    if (value == nullptr || !value->is_array())
        return previews;
    for (const Json& entry : *value) {
        // The limit counts accepted previews, not entries: of five entries whose second is blank,
        // the first, third and fourth are kept and the fifth is never read.
        if (previews.size() >= kMaxPreviews)
            break;
        const Json* name = imField(entry, "sender_display_name");
        const Json* summary = imField(entry, "summary");
        if (name == nullptr || summary == nullptr || !name->is_string() || !summary->is_string())
            continue;
        ImBundlePreview preview(stringOrEmptyValue(name), stringOrEmptyValue(summary));
        if (!preview.m_senderDisplayName.isEmpty() && !preview.m_summary.isEmpty())
            previews.append(std::move(preview));
    }
    return previews;
}

Json ImBundlePreview::toJson() const
{
    Json json = Json::object();
    json["sender_display_name"] = utf8Of(m_senderDisplayName);
    json["summary"] = utf8Of(m_summary);
    return json;
}

QString imForwardBundlePreviewText(const std::optional<QString>& content)
{
    const QString trimmed = imTrimmed(content.value_or(QString()));
    // Ordinary text that opens with a bracket is replaced too: "[1] see notes" gives the
    // placeholder.
    if (trimmed.isEmpty() || trimmed.startsWith(u'{') || trimmed.startsWith(u'['))
        return QStringLiteral("[聊天记录]");
    return trimmed;
}

} // namespace vandrel
