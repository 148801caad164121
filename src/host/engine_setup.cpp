#include "engine_setup.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>

namespace host {

void addEngineSwitches() {
    // Hidden windows keep their pace: the home window holds the connection and the message box
    // flashes the tray icon while both are hidden, which is most of the time.
    // One renderer process per site: every window of the program shows the program's own origin,
    // so they share one renderer instead of costing one each (the hidden windows included).
    // Pages of any other site still get renderers of their own.
    QByteArray flags = engineSwitches();
    for (const QByteArray& flag : {QByteArrayLiteral("--disable-background-timer-throttling"),
                                  QByteArrayLiteral("--disable-renderer-backgrounding"),
                                  QByteArrayLiteral("--process-per-site")}) {
        if (!flags.split(' ').contains(flag)) flags += (flags.isEmpty() ? "" : " ") + flag;
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

QByteArray engineSwitches() { return qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"); }

namespace {
// The OpenGL renderer's name, asked of the context Qt shares with the web engine, which exists
// once the application object does; empty when there is none.
QByteArray openGlRenderer() {
    QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    if (!shared) return {};
    QOffscreenSurface surface;
    surface.setFormat(shared->format());
    surface.create();
    if (!surface.isValid() || !shared->makeCurrent(&surface)) return {};
    const auto* name = shared->functions()->glGetString(GL_RENDERER);
    const QByteArray renderer = name ? QByteArray(reinterpret_cast<const char*>(name)) : QByteArray();
    shared->doneCurrent();
    return renderer;
}

// Mesa's llvmpipe, softpipe or swrast: no graphics hardware, as on a virtual X server or in
// many virtual machines.
bool drawnByProcessor(const QByteArray& renderer) {
    return renderer.contains("llvmpipe") || renderer.contains("softpipe") ||
           renderer.contains("Software Rasterizer");
}
}  // namespace

QString chooseSceneGraph() {
    // A scene graph the user chose in the environment stays.
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") ||
        !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND"))
        return QStringLiteral("chosen in the environment (QT_QUICK_BACKEND=%1, QSG_RHI_BACKEND=%2)")
            .arg(qEnvironmentVariable("QT_QUICK_BACKEND"), qEnvironmentVariable("QSG_RHI_BACKEND"));
    // Each web view is drawn through Qt Quick. When OpenGL itself runs on the processor, its
    // scene graph only copies every frame once more, and holds 8 to 18 MiB of the host per
    // window (under Mesa's llvmpipe); the software scene graph draws the same frames straight
    // into the window.
    const QByteArray renderer = openGlRenderer();
    if (drawnByProcessor(renderer)) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return QStringLiteral("software (OpenGL on the processor: %1)").arg(QString::fromUtf8(renderer));
    }
    return QStringLiteral("Qt's default (OpenGL: %1)")
        .arg(renderer.isEmpty() ? QStringLiteral("none") : QString::fromUtf8(renderer));
}

}  // namespace host
