// How the program's web views run: the Chromium switches they start with and the scene graph that
// draws them. One place, so that the benchmarks' bare windows can run exactly the same.
#pragma once

#include <QByteArray>
#include <QString>

namespace host {

// Adds the program's switches to QTWEBENGINE_CHROMIUM_FLAGS, keeping the ones already there.
// Before the web engine starts (before the Qt application object exists).
void addEngineSwitches();

// Picks the software scene graph where OpenGL itself runs on the processor, unless the
// environment chose one. After the Qt application object exists, before the first window.
// Returns what draws the windows, for a report: "software (OpenGL on the processor: <renderer>)",
// "Qt's default (OpenGL: <renderer>)" or "chosen in the environment (...)".
QString chooseSceneGraph();

// The switches the engine will start with, as the environment now holds them.
QByteArray engineSwitches();

}  // namespace host
