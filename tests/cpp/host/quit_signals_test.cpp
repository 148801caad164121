// The signals that end the program: the first one ends the event loop in order, a second one ends
// a shutdown that hangs, and a signal ignored before start (nohup) stays ignored. Each case runs
// in a child process of its own, since it changes the process's signal handling.
#include "host/quit_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>

namespace {

// The quit handler records the signal and ends the event loop; the loop gives up after a while.
struct Quitting {
    int heard = 0;
    host::QuitSignals handler{[this](int s) {
        heard = s;
        QCoreApplication::exit(0);
    }};
    int run() {
        QTimer::singleShot(20000, [] { QCoreApplication::exit(1); });
        QCoreApplication::exec();
        return heard;
    }
};

int argc = 1;
char arg0[] = "quit_signals_test";
char* argv[] = {arg0, nullptr};

class QuitSignals : public testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(QuitSignals, TheFirstSignalQuitsInOrderTheSecondEndsTheProcess) {
    const std::pair<int, int> cases[] = {{SIGTERM, SIGTERM}, {SIGINT, SIGINT}, {SIGTERM, SIGINT}};
    for (const auto& [first, second] : cases) {
        SCOPED_TRACE(testing::Message() << first << " then " << second);
        EXPECT_EXIT(
            {
                QCoreApplication app(argc, argv);
                Quitting quitting;
                ::raise(first);
                if (quitting.run() != first) ::_exit(2);
                // The shutdown hangs here, the handler still in place; the second signal must not
                // be softened.
                ::raise(second);
                ::_exit(3);
            },
            testing::KilledBySignal(second), "");
    }
}

TEST_F(QuitSignals, AHangUpIgnoredBeforeStartStaysIgnored) {
    EXPECT_EXIT(
        {
            ::signal(SIGHUP, SIG_IGN);
            QCoreApplication app(argc, argv);
            Quitting quitting;
            struct sigaction now = {};
            ::sigaction(SIGHUP, nullptr, &now);
            if (now.sa_handler != SIG_IGN) ::_exit(2);
            // The terminal closes, then the session asks the program to end.
            ::raise(SIGHUP);
            ::raise(SIGTERM);
            ::_exit(quitting.run() == SIGTERM ? 7 : 4);
        },
        testing::ExitedWithCode(7), "");
}

}  // namespace
