// Asset serving benchmark: the work the page scheme does on the UI thread to answer one request
// for each page, script and style sheet of the embedded web build. "decompressed per load" is a
// fresh table at every request, which is what each load cost while nothing was kept; "kept" is a
// request once the start-up warm-up has decompressed everything. Medians of `runs` requests.
//
//   build/bench/bench_asset_serve [runs=51]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "host/asset_table.h"
#include "host/scheme_handler.h"
#include "main/assets.h"

namespace {
// What requestStarted does with the table: the lookup, then the policy for a page.
qint64 serveNs(const host::AssetTable& table, const QString& path) {
    QElapsedTimer timer;
    timer.start();
    auto served = host::serveAsset(table, path);
    if (served && served->contentType.startsWith("text/html"))
        served->bytes = host::withContentSecurityPolicy(served->bytes);
    return timer.nsecsElapsed();
}

double medianUs(std::vector<qint64> ns) {
    std::sort(ns.begin(), ns.end());
    return ns[ns.size() / 2] / 1000.0;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 51;
    const host::AssetTable shipped = tovek::assetTable();
    QStringList paths{QStringLiteral("/login")};
    for (std::size_t i = 0; i < shipped.size(); ++i) {
        const QString key = QString::fromUtf8(shipped.entry(i).key);
        if (key.endsWith(QLatin1String(".js")) || key.endsWith(QLatin1String(".css")))
            paths << key;
    }
    const host::AssetTable kept = tovek::assetTable();
    kept.warm();
    double coldTotal = 0, keptTotal = 0;
    for (const QString& path : paths) {
        std::vector<qint64> cold, warm;
        for (int i = 0; i < runs; ++i) {
            const host::AssetTable fresh = tovek::assetTable();
            cold.push_back(serveNs(fresh, path));
            warm.push_back(serveNs(kept, path));
        }
        const auto bytes = host::serveAsset(kept, path)->bytes.size();
        std::printf("%-40s %8lld B  decompressed per load %8.1f µs  kept %6.1f µs\n",
                    qPrintable(path), static_cast<long long>(bytes), medianUs(cold),
                    medianUs(warm));
        coldTotal += medianUs(cold);
        keptTotal += medianUs(warm);
    }
    std::printf("all %lld files once (medians of %d): decompressed per load %.1f µs, kept %.1f µs\n",
                static_cast<long long>(paths.size()), runs, coldTotal, keptTotal);
    return 0;
}
