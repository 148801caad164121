// The program's run: Qt's set-up, its translations and tooltip colours, one program per data
// folder, then the application and its event loop.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QTimer>
#include <QToolTip>
#include <QTranslator>
#include <cstdio>

#include "application.h"
#include "engine_setup.h"
#include "quit_signals.h"
#include "scheme_handler.h"
#include "single_instance.h"

namespace host {

RunOutcome runApp(AppBuilder builder, AppContext context, const char* argv0) {
    registerAppScheme();

    // The program reads no arguments of its own: Qt sees only the program's name.
    static char* argv[2] = {const_cast<char*>(argv0), nullptr};
    static int argc = 1;
    QApplication qapp(argc, argv);
    chooseSceneGraph();
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's own windows in the program's language, where Qt's translations are installed.
    QTranslator qtTexts;
    if (!context.config.qtLanguage.isEmpty() &&
        qtTexts.load(QLocale(context.config.qtLanguage), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    QApplication::setApplicationName(context.buildInfo.name);
    QApplication::setApplicationVersion(context.buildInfo.version);
    // The tooltips the host draws (a page element's title, the tray icon's) look like the
    // pages' own: white on dark grey.
    QPalette tips = QToolTip::palette();
    tips.setColor(QPalette::ToolTipBase, QColor(0x55, 0x55, 0x55));
    tips.setColor(QPalette::ToolTipText, Qt::white);
    QToolTip::setPalette(tips);

    RunOutcome outcome;
    // Before anything opens the web profile: one program per data folder. Released only once
    // the profile has been shut down, at the very end.
    SingleInstance instance(localDataDir(context.config.appId));
    if (instance.role() == SingleInstance::Role::Forwarded) return outcome;
    if (instance.role() == SingleInstance::Role::Unanswered) {
        std::fprintf(stderr, "%s is already running for this user and does not answer\n",
                     qPrintable(context.buildInfo.description));
        outcome.exitCode = 1;
        return outcome;
    }
    auto secondStart = std::move(builder.secondStart);
    auto app = std::make_unique<Application>(std::move(context), builder);
    if (auto error = app->build(builder)) {
        outcome.buildError = error;
        return outcome;
    }
    Application* raw = app.get();
    std::unique_ptr<QuitSignals> quitSignals;
    QTimer::singleShot(0, raw, [raw, &outcome, &quitSignals] {
        if (auto error = raw->start()) {
            outcome.setupError = error;
            QCoreApplication::exit(101);
            return;
        }
        // Once pages can store anything: a signal to end lets the profile write it first.
        quitSignals = std::make_unique<QuitSignals>([raw](int) { raw->exit(0); });
    });
    if (secondStart) instance.listen([raw, secondStart] { secondStart(*raw); });
    outcome.exitCode = QApplication::exec();
    quitSignals.reset();
    app.reset();
    return outcome;
}

}  // namespace host
