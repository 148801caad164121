// Some tests need a real X server (screen capture, key grabs): their programs start a private
// Xvfb on a free display, run every test against it with the given Qt application type, and
// stop it again.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tovek_test {

// Starts Xvfb on a free display, which it reports through a pipe. Empty on failure.
inline std::string startXvfb(const char* screen, pid_t& xvfb) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    xvfb = fork();
    if (xvfb == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    return number.empty() ? std::string() : ":" + number;
}

template <class App>
int runTestsOnPrivateXvfb(int argc, char** argv, const char* screen) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    pid_t xvfb = 0;
    const std::string display = startXvfb(screen, xvfb);
    if (display.empty()) {
        std::fprintf(stderr, "could not start Xvfb\n");
        return 1;
    }
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int status;
    {
        App app(argc, argv);
        status = RUN_ALL_TESTS();
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    return status;
}

}  // namespace tovek_test
