/*
 * Decides how many bytes a preview may fetch and which viewer shows a content type.
 * previewByteLimit joins one row of a constant table with the descriptor's capabilities and the
 * resolved access, while rendererFor goes by the content type alone and does not consult the
 * table. Both pass the type through normalizeMime, so parameters such as a charset change neither
 * answer. A new render type needs a row in the table, and a new content type may need a change in
 * both places.
 */
#include "records/artifact/artifact_renderer_registry.h"

#include <array>

namespace vandrel {

namespace {

constexpr qint64 kRendererMiB = 1024 * 1024;

// Built on the first call and kept until the program ends, so pointers and spans into it stay
// usable. The rows are positional: the original limit stands before the preview limit, so an image
// may be 100 MiB as an original and 20 MiB as a preview. The array size has to match the number of
// rows, because a row left out would be filled with defaults.
const std::array<ArtifactPreviewCapabilityV1, 9>& rendererPreviewTable()
{
    // "text/html" is among the text originals: the text viewer shows its markup as plain
    // text, and no viewer of the application runs its scripts.
    static const std::array<ArtifactPreviewCapabilityV1, 9> table = {{
        {ArtifactRenderType::image,
         {QStringLiteral("image/gif"), QStringLiteral("image/jpeg"), QStringLiteral("image/png"),
          QStringLiteral("image/webp")},
         {QStringLiteral("gif"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
          QStringLiteral("webp")},
         true,
         100 * kRendererMiB,
         20 * kRendererMiB,
         true},
        {ArtifactRenderType::video,
         {QStringLiteral("video/mp4"), QStringLiteral("video/quicktime"), QStringLiteral("video/webm")},
         {QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("webm")},
         true,
         100 * kRendererMiB,
         50 * kRendererMiB,
         true},
        {ArtifactRenderType::audio,
         {QStringLiteral("audio/aac"), QStringLiteral("audio/flac"), QStringLiteral("audio/m4a"),
          QStringLiteral("audio/mpeg"), QStringLiteral("audio/ogg"), QStringLiteral("audio/wav")},
         {QStringLiteral("aac"), QStringLiteral("flac"), QStringLiteral("m4a"), QStringLiteral("mp3"),
          QStringLiteral("ogg"), QStringLiteral("wav")},
         true,
         100 * kRendererMiB,
         5 * kRendererMiB,
         true},
        {ArtifactRenderType::pdf,
         {QStringLiteral("application/pdf")},
         {QStringLiteral("pdf")},
         true,
         100 * kRendererMiB,
         50 * kRendererMiB,
         true},
        {ArtifactRenderType::text,
         {QStringLiteral("application/json"), QStringLiteral("application/xml"), QStringLiteral("text/html"),
          QStringLiteral("text/markdown"), QStringLiteral("text/plain"), QStringLiteral("text/xml")},
         {QStringLiteral("json"), QStringLiteral("xml"), QStringLiteral("html"), QStringLiteral("md"),
          QStringLiteral("txt")},
         true,
         5 * kRendererMiB,
         5 * kRendererMiB,
         true},
        {ArtifactRenderType::spreadsheet,
         {},
         {QStringLiteral("xlsx"), QStringLiteral("xls"), QStringLiteral("csv")},
         true,
         50 * kRendererMiB,
         50 * kRendererMiB,
         false},
        {ArtifactRenderType::document,
         {},
         {QStringLiteral("docx"), QStringLiteral("doc")},
         true,
         50 * kRendererMiB,
         50 * kRendererMiB,
         false},
        {ArtifactRenderType::presentation,
         {},
         {QStringLiteral("pptx"), QStringLiteral("ppt")},
         true,
         50 * kRendererMiB,
         50 * kRendererMiB,
         false},
        {ArtifactRenderType::unsupported, {}, {}, false, 100 * kRendererMiB, 0, false},
    }};
    return table;
}

} // namespace

std::span<const ArtifactPreviewCapabilityV1> ArtifactRendererRegistry::previewLimits()
{
    return rendererPreviewTable();
}

// The pointer leads into the static table and must not be deleted; it is null when no row has the
// type.
const ArtifactPreviewCapabilityV1* ArtifactRendererRegistry::capabilityOf(ArtifactRenderType renderType)
{
    for (const ArtifactPreviewCapabilityV1& row : rendererPreviewTable()) {
        if (row.renderType == renderType)
            return &row;
    }
    return nullptr;
}

QString ArtifactRendererRegistry::normalizeMime(const QString& mimeType)
{
    const qsizetype semicolon = mimeType.indexOf(u';');
    // Cut first and trimmed afterwards, so a blank before the ";" goes too: " Text/HTML ;
    // charset=utf-8" gives "text/html".
    return (semicolon < 0 ? mimeType : mimeType.left(semicolon)).trimmed().toLower();
}

std::optional<qint64> ArtifactRendererRegistry::previewByteLimit(const ArtifactDescriptorV1& descriptor,
                                                                 const ResolvedArtifactAccess& access)
{
    const ArtifactPreviewCapabilityV1* row = capabilityOf(descriptor.renderType);
    // Table and descriptor must both agree: an unsupported render type stays without a preview
    // even if the descriptor lists that capability.
    if (row == nullptr || !row->previewable || !descriptor.canPreview())
        return std::nullopt;
    if (access.representation == ArtifactRepresentation::original) {
        // The type comes from the resolved access, the size from the descriptor. A PNG of 30 MiB
        // passes and gets the full 100 MiB limit, not its own size; a text of 6 MiB exceeds its 5
        // MiB and gets none.
        if (row->originalAllowed && row->originalMimeTypes.contains(normalizeMime(access.contentType))
            && row->originalByteLimit >= descriptor.size)
            return row->originalByteLimit;
        // A refused original does not fall back to the preview limit below, which is meant for
        // other representations.
        return std::nullopt;
    }
    // The size of the original does not matter here: a 90 MiB PDF still gets the 50 MiB limit for
    // its preview.
    if (row->previewByteLimit > 0)
        return row->previewByteLimit;
    return std::nullopt;
}

ArtifactRendererKind ArtifactRendererRegistry::rendererFor(const QString& mimeType)
{
    const QString mime = normalizeMime(mimeType);
    if (mime.startsWith(QLatin1String("image/")))
        return ArtifactRendererKind::image;
    if (mime.startsWith(QLatin1String("video/")))
        return ArtifactRendererKind::video;
    if (mime.startsWith(QLatin1String("audio/")))
        return ArtifactRendererKind::audio;
    if (mime == QLatin1String("application/pdf"))
        return ArtifactRendererKind::pdf;
    // Must stand before the "text/" prefix test, which would otherwise claim CSV as plain text.
    if (mime == QLatin1String("text/csv"))
        return ArtifactRendererKind::csv;
    // Every other text subtype, "text/html" included, is shown as plain text.
    if (mime.startsWith(QLatin1String("text/")))
        return ArtifactRendererKind::text;
    // These two are text without the "text/" prefix, so they have to be named.
    if (mime == QLatin1String("application/json") || mime == QLatin1String("application/xml"))
        return ArtifactRendererKind::text;
    // An empty type and the office formats end here too.
    return ArtifactRendererKind::unsupported;
}

} // namespace vandrel
