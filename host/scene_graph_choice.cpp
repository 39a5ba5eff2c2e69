#include "host/scene_graph_choice.h"

#include <QDir>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <unistd.h>

namespace vandrel::scene_graph {

namespace {

const QString kRenderNodeFolder = QStringLiteral("/dev/dri");

bool hasUsableRenderNode()
{
    const QDir folder(kRenderNodeFolder);
    const QStringList nodes = folder.entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files);
    for (const QString& node : nodes) {
        if (::access(QFile::encodeName(folder.filePath(node)).constData(), R_OK | W_OK) == 0)
            return true;
    }
    return false;
}

// Makes an OpenGL context as the OpenGL scene graph would and asks it who draws. Only where
// a render node exists: there the driver it loads is the one the window then draws with.
Facts::OpenGl probeOpenGlContext()
{
    QOpenGLContext context;
    if (!context.create())
        return {};
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    Facts::OpenGl result;
    result.available = true;
    if (surface.isValid() && context.makeCurrent(&surface)) {
        const auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
        result.renderer = QString::fromLatin1(renderer ? renderer : "");
        context.doneCurrent();
    }
    return result;
}

} // namespace

bool isTrueSetting(const QString& value)
{
    const QString v = value.trimmed().toLower();
    return v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("yes")
           || v == QLatin1String("y");
}

bool isSoftwareRasteriser(const QString& renderer)
{
    const QString r = renderer.toLower();
    return r.contains(QLatin1String("llvmpipe")) || r.contains(QLatin1String("softpipe"))
           || r.contains(QLatin1String("swrast"));
}

Choice choose(const Facts& facts)
{
    if (!facts.quickBackend.isEmpty())
        return {SceneGraph::fromEnvironment,
                facts.quickBackend + QStringLiteral(": QT_QUICK_BACKEND is set")};
    if (isTrueSetting(facts.libGlAlwaysSoftware))
        return {SceneGraph::software, QStringLiteral("software: LIBGL_ALWAYS_SOFTWARE is set")};
    if (!facts.gpuRenderNode)
        return {SceneGraph::software, QStringLiteral("software: no GPU render node under /dev/dri")};
    const Facts::OpenGl gl = facts.probeOpenGl ? facts.probeOpenGl() : Facts::OpenGl{};
    if (!gl.available)
        return {SceneGraph::software, QStringLiteral("software: no OpenGL")};
    if (isSoftwareRasteriser(gl.renderer))
        return {SceneGraph::software, QStringLiteral("software: OpenGL draws through %1").arg(gl.renderer)};
    return {SceneGraph::openGl, QStringLiteral("opengl: GPU render node, OpenGL renderer %1")
                                    .arg(gl.renderer.isEmpty() ? QStringLiteral("unnamed") : gl.renderer)};
}

Facts gatherFacts()
{
    Facts facts;
    facts.quickBackend = qEnvironmentVariable("QT_QUICK_BACKEND");
    facts.libGlAlwaysSoftware = qEnvironmentVariable("LIBGL_ALWAYS_SOFTWARE");
    facts.gpuRenderNode = hasUsableRenderNode();
    facts.probeOpenGl = &probeOpenGlContext;
    return facts;
}

void apply(const Choice& choice)
{
    switch (choice.sceneGraph) {
    case SceneGraph::software:
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        break;
    case SceneGraph::openGl:
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        break;
    case SceneGraph::fromEnvironment:
        break;
    }
}

} // namespace vandrel::scene_graph
