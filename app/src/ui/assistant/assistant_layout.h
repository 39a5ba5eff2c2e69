#pragma once

#include "records/assistant/assistant_models.h"

#include <QList>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

// The assistant views' rules as QML calls them: the catalogue's and the suggestion grids'
// geometry, the tiers of a prompt list and the keys of suggestion cards. Prompts travel to the
// views as lists of {id, name, question, tier} (promptsValue).
class AssistantLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit AssistantLayout(QObject* parent = nullptr);

    static QVariantList promptsValue(const QList<AssistantPrompt>& prompts);

    // {columns, rows, gridHeight, heroHeight, heroShown, top, introY, gridY, contentHeight}
    Q_INVOKABLE QVariantMap catalogLayout(double width, double height, int promptCount) const;
    // A column cap of 0 or less means none.
    Q_INVOKABLE int gridColumns(double width, int maxColumns, bool widePrimary) const;
    Q_INVOKABLE double cardWidth(double width, int columns) const;
    // The prompts of one tier ("primary" or "more"), in the order given.
    Q_INVOKABLE QVariantList promptsOfTier(const QVariantList& prompts, const QString& tier) const;
    // Whether following takes a second, shorter step for the distance still left to the end.
    Q_INVOKABLE bool needsCatchUp(double remainingDistance) const;
    Q_INVOKABLE QString promptCardKey(const QString& promptId) const;
    Q_INVOKABLE QString promptContentPaddingKey(const QString& promptId) const;
    Q_INVOKABLE QString promptDescriptionKey(const QString& promptId) const;
};

} // namespace vandrel
