// The `screenshot` command's own time inside one process, without the page bridge: the capture,
// the PNG and the Base64 text, and each step alone; and the processor time the command takes on
// all its threads, which a loaded machine changes less than the wall-clock time.
// Run on the display to measure (DISPLAY).
//
//   build/bench/bench_screenshot_command [runs=15]
#include <time.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "user_cmd/screenshot.h"

using namespace user_cmd;

namespace {

template <typename F>
double medianMs(int runs, F&& step) {
    std::vector<double> times;
    for (int i = 0; i < runs + 2; ++i) {
        QElapsedTimer t;
        t.start();
        step();
        if (i >= 2) times.push_back(double(t.nsecsElapsed()) / 1e6);  // two warm-up runs
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    const ScreenSource screens = qtScreens();
    const auto display = screens.locate();
    if (!display) {
        std::fprintf(stderr, "no display holds (100, 100)\n");
        return 1;
    }
    struct Case {
        const char* name;
        Area area;
    } cases[] = {
        {"full", Area{0, 0, display->width, display->height}},
        {"200x150", Area{700, 400, 200, 150}},
        {"10x10", Area{955, 535, 10, 10}},
    };
    for (const Case& c : cases) {
        QImage pixels;
        QByteArray png;
        const double capture = medianMs(runs, [&] { pixels = screens.capture(*display, c.area); });
        const double encode = medianMs(runs, [&] { png = encodePng(pixels); });
        const double base64 = medianMs(runs, [&] { (void)base64NoPad(png); });
        const QString x = QString::number(c.area.x), y = QString::number(c.area.y);
        const QString w = QString::number(c.area.width), h = QString::number(c.area.height);
        std::vector<double> cpu;
        const double command = medianMs(runs, [&] {
            const double start = processCpuMs();
            (void)screenshot(screens, x, y, w, h);
            cpu.push_back(processCpuMs() - start);
        });
        std::sort(cpu.begin(), cpu.end());
        std::printf("%-8s command %7.1f ms, CPU %6.1f ms  (capture %.1f, PNG %.1f, Base64 %.1f; PNG %lld KiB)\n",
                    c.name, command, cpu[cpu.size() / 2], capture, encode, base64,
                    (long long)(png.size() / 1024));
    }
    return 0;
}
