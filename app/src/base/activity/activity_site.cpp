/*
 * Maps each activity site to its text id and to the category it is counted under. The registry's
 * snapshot calls both functions for each open lease, so a new site needs a case in each switch as
 * well as an entry in the header's list.
 */
#include "base/activity/activity_site.h"

namespace vandrel {

QString activitySiteId(ActivitySite site)
{
    // The ids are spelled out by hand and must match the enumerator names exactly. Without a
    // default label, a compiler that warns about unhandled enumerators can point at a forgotten
    // site.
    switch (site) {
    case ActivitySite::artifactTransfer:
        return QStringLiteral("artifactTransfer");
    case ActivitySite::assistantArtifactUpload:
        return QStringLiteral("assistantArtifactUpload");
    case ActivitySite::assistantAttachmentDraft:
        return QStringLiteral("assistantAttachmentDraft");
    case ActivitySite::assistantDocDownload:
        return QStringLiteral("assistantDocDownload");
    case ActivitySite::assistantProviderTurn:
        return QStringLiteral("assistantProviderTurn");
    case ActivitySite::chatComposerDraft:
        return QStringLiteral("chatComposerDraft");
    case ActivitySite::composeOrRenameDraft:
        return QStringLiteral("composeOrRenameDraft");
    case ActivitySite::desktopAssistantDraft:
        return QStringLiteral("desktopAssistantDraft");
    case ActivitySite::docUpload:
        return QStringLiteral("docUpload");
    case ActivitySite::imFileCacheDownload:
        return QStringLiteral("imFileCacheDownload");
    case ActivitySite::profileEditDraft:
        return QStringLiteral("profileEditDraft");
    case ActivitySite::vodUpload:
        return QStringLiteral("vodUpload");
    }
    // Reached only by a value outside the enumerators, which gets an empty id.
    return {};
}

ActivityCategory activitySiteCategory(ActivitySite site)
{
    switch (site) {
    case ActivitySite::artifactTransfer:
    case ActivitySite::assistantArtifactUpload:
    case ActivitySite::assistantDocDownload:
    case ActivitySite::docUpload:
    case ActivitySite::imFileCacheDownload:
    case ActivitySite::vodUpload:
        return ActivityCategory::transfer;
    // The one site counted as blocking, and the one acquireBlockingOperation uses.
    case ActivitySite::assistantProviderTurn:
        return ActivityCategory::blockingOperation;
    case ActivitySite::assistantAttachmentDraft:
    case ActivitySite::chatComposerDraft:
    case ActivitySite::composeOrRenameDraft:
    case ActivitySite::desktopAssistantDraft:
    case ActivitySite::profileEditDraft:
        return ActivityCategory::draft;
    }
    // A value outside the enumerators counts as a draft, so its lease still shows up in a
    // snapshot's counts.
    return ActivityCategory::draft;
}

} // namespace vandrel
