#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

// The soft light behind a page: a radial glow of the accent colour from just above the top
// edge and, for some pages, a blue glow from one side. It never takes pointer input.
class AmbientGlow : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Page page READ page WRITE setPage NOTIFY pageChanged)

public:
    // The kinds of page that carry the background; each has its own glow.
    enum Page { Standard, Home, Login, Detail, Workspace };
    Q_ENUM(Page)

    struct Glow {
        qreal centreX = 0.5; // fraction of the width
        qreal centreY = 0;   // fraction of the height
        qreal opacity = 0;
        qreal radius = 1;   // fraction of the shortest side
        qreal fadeStop = 1; // where the gradient reaches transparent
    };
    struct Recipe {
        Glow accent;
        bool hasBlue = false;
        Glow blue;
    };
    static Recipe recipeFor(Page page);

    explicit AmbientGlow(QQuickItem* parent = nullptr);

    Page page() const { return m_page; }
    void setPage(Page page);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void pageChanged();

private:
    Page m_page = Standard;
};

} // namespace vandrel
