#pragma once

#include <QString>

#include <functional>

// Which Qt Quick scene graph draws the main window. Where no GPU is usable (virtual
// machines, remote desktops, thin clients) OpenGL would run through Mesa's software
// rasteriser: three to four times the start time and some 100 MiB more for pictures the
// software scene graph draws just as well. So the software scene graph is chosen there,
// OpenGL where a GPU is. QT_QUICK_BACKEND, which Qt reads itself, overrides the choice.
namespace vandrel::scene_graph {

enum class SceneGraph {
    software,
    openGl,
    // QT_QUICK_BACKEND names the scene graph; Qt applies it.
    fromEnvironment,
};

// What the choice looks at. The OpenGL probe costs a context, so it is asked only when
// nothing cheaper has already decided.
struct Facts {
    // QT_QUICK_BACKEND as set; empty when unset.
    QString quickBackend;
    // LIBGL_ALWAYS_SOFTWARE as set; empty when unset.
    QString libGlAlwaysSoftware;
    // Whether /dev/dri holds a render node this user may open.
    bool gpuRenderNode = false;

    struct OpenGl {
        bool available = false;
        // The GL_RENDERER string, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)".
        QString renderer;
    };
    std::function<OpenGl()> probeOpenGl;
};

struct Choice {
    SceneGraph sceneGraph = SceneGraph::software;
    // The scene graph and why, for the start log: "software: no GPU render node under /dev/dri".
    QString note;
};

// Mesa's reading of a boolean variable: "1", "true", "yes" or "y" (any case) is true.
bool isTrueSetting(const QString& value);
// Whether an OpenGL renderer is one of Mesa's software rasterisers rather than a GPU.
bool isSoftwareRasteriser(const QString& renderer);

Choice choose(const Facts& facts);

// The facts of this machine; call with the application object made.
Facts gatherFacts();
// Hands the choice to Qt Quick. Call before the first Qt Quick window is made.
void apply(const Choice& choice);

} // namespace vandrel::scene_graph
