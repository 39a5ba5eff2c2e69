#pragma once

#include <QString>

#include <array>

namespace vandrel {

// What kind of work a lease stands for, in index order (the snapshot counts by index).
enum class ActivityCategory { transfer = 0, blockingOperation = 1, draft = 2 };

// Each place in the program that holds activity leases. The name of a value is its id on the
// update channel, so the names must not change.
enum class ActivitySite {
    artifactTransfer,
    assistantArtifactUpload,
    assistantAttachmentDraft,
    assistantDocDownload,
    assistantProviderTurn,
    chatComposerDraft,
    composeOrRenameDraft,
    desktopAssistantDraft,
    docUpload,
    imFileCacheDownload,
    profileEditDraft,
    vodUpload,
};

inline constexpr std::array<ActivitySite, 12> kAllActivitySites = {
    ActivitySite::artifactTransfer,
    ActivitySite::assistantArtifactUpload,
    ActivitySite::assistantAttachmentDraft,
    ActivitySite::assistantDocDownload,
    ActivitySite::assistantProviderTurn,
    ActivitySite::chatComposerDraft,
    ActivitySite::composeOrRenameDraft,
    ActivitySite::desktopAssistantDraft,
    ActivitySite::docUpload,
    ActivitySite::imFileCacheDownload,
    ActivitySite::profileEditDraft,
    ActivitySite::vodUpload,
};

QString activitySiteId(ActivitySite site);
ActivityCategory activitySiteCategory(ActivitySite site);

} // namespace vandrel
