// The window options reader: JSON text of a window record, as the configuration and pages give it.
#include <QByteArray>
#include <cmath>
#include <cstdint>
#include <variant>

#include "fuzz_check.h"
#include "host/window_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const QByteArray json(reinterpret_cast<const char*>(bytes), qsizetype(size));
    const auto read = host::readWindowOptionsJson(json);
    if (const auto* error = std::get_if<QString>(&read)) {
        FUZZ_CHECK(!error->isEmpty());
        return 0;
    }
    const auto& options = std::get<host::WindowOptions>(read);
    // JSON has no infinities: every number that came through is finite.
    FUZZ_CHECK(std::isfinite(options.width) && std::isfinite(options.height));
    for (const auto& v : {options.x, options.y, options.minWidth, options.minHeight,
                          options.maxWidth, options.maxHeight})
        FUZZ_CHECK(!v || std::isfinite(*v));
    // Names from a fixed list hold one of its names.
    FUZZ_CHECK(!options.theme || *options.theme == QLatin1String("light") ||
               *options.theme == QLatin1String("dark"));
    FUZZ_CHECK(options.titleBarStyle == QLatin1String("visible") ||
               options.titleBarStyle == QLatin1String("transparent") ||
               options.titleBarStyle == QLatin1String("overlay"));
    return 0;
}
