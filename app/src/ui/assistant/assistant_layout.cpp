/*
 * Gives QML one object through which to call the assistant's view rules. The geometry, catch-up
 * and key methods pass their arguments to free functions and turn the results into types QML can
 * read. promptsValue and promptsOfTier belong together: the first writes each prompt's tier as
 * text, the second selects by that text. Nothing is stored, so the calls need no order.
 */
#include "ui/assistant/assistant_layout.h"

#include "ui/assistant/assistant_view_rules.h"

#include <optional>

namespace vandrel {

AssistantLayout::AssistantLayout(QObject* parent)
    : QObject(parent)
{
}

// The map keys written here are what the views and promptsOfTier() look up by name; renaming one
// breaks those lookups without a compile error.
QVariantList AssistantLayout::promptsValue(const QList<AssistantPrompt>& prompts)
{
    QVariantList list;
    list.reserve(prompts.size());
    for (const AssistantPrompt& prompt : prompts) {
        list.append(QVariantMap{{QStringLiteral("id"), prompt.id},
                                {QStringLiteral("name"), prompt.name},
                                {QStringLiteral("question"), prompt.question},
                                {QStringLiteral("tier"), assistantEnumNameText(prompt.tier)}});
    }
    return list;
}

QVariantMap AssistantLayout::catalogLayout(double width, double height, int promptCount) const
{
    // The rule answers with a struct, which is copied field by field into a map; a field added to
    // the struct reaches QML once it is listed here too.
    const AssistantCatalogLayout layout = assistantCatalogLayout(width, height, promptCount);
    return QVariantMap{{QStringLiteral("columns"), layout.columns},
                       {QStringLiteral("rows"), layout.rows},
                       {QStringLiteral("gridHeight"), layout.gridHeight},
                       {QStringLiteral("heroHeight"), layout.heroHeight},
                       {QStringLiteral("heroShown"), layout.heroShown},
                       {QStringLiteral("top"), layout.top},
                       {QStringLiteral("introY"), layout.introY},
                       {QStringLiteral("gridY"), layout.gridY},
                       {QStringLiteral("contentHeight"), layout.contentHeight}};
}

int AssistantLayout::gridColumns(double width, int maxColumns, bool widePrimary) const
{
    // QML passes a plain int, so the absence of a cap is coded in the number: 3 is passed on as a
    // cap of 3, while 0 and -1 both become nullopt.
    return assistantPromptGridColumns(width, maxColumns > 0 ? std::optional<int>(maxColumns) : std::nullopt,
                                      widePrimary);
}

double AssistantLayout::cardWidth(double width, int columns) const
{
    return assistantPromptCardWidth(width, columns);
}

QVariantList AssistantLayout::promptsOfTier(const QVariantList& prompts, const QString& tier) const
{
    QVariantList chosen;
    for (const QVariant& prompt : prompts) {
        // The comparison is exact, case included. An entry that is not a map, or has no tier,
        // reads as an empty string and so matches no named tier.
        if (prompt.toMap().value(QStringLiteral("tier")).toString() == tier)
            chosen.append(prompt);
    }
    return chosen;
}

bool AssistantLayout::needsCatchUp(double remainingDistance) const
{
    return assistantNeedsCatchUp(remainingDistance);
}

QString AssistantLayout::promptCardKey(const QString& promptId) const
{
    return assistantPromptCardKey(promptId);
}

QString AssistantLayout::promptContentPaddingKey(const QString& promptId) const
{
    return assistantPromptContentPaddingKey(promptId);
}

QString AssistantLayout::promptDescriptionKey(const QString& promptId) const
{
    return assistantPromptDescriptionKey(promptId);
}

} // namespace vandrel
