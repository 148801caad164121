// "path": a path inside one of the program's own folders.
#include "host/path_resolve.h"
#include "own_group.h"

namespace host::groups {
namespace {

class PathGroup final : public TableGroup<PathGroup> {
  public:
    static constexpr const char* kName = "path";
    using TableGroup::TableGroup;

    static const Operations<PathGroup>& operations() {
        static const Operations<PathGroup> table = {
            {"resolve_directory",
             [](PathGroup& g, const CallPtr& call) { g.resolveDirectory(call); }},
        };
        return table;
    }

  private:
    // Picks one of the application's folders by its exact, case-sensitive name, then lets
    // resolveInside() combine it with the optional path. For "AppLog" and "a.txt" that call gets
    // the log folder and "a.txt". A missing directory reads as an empty name and is refused as
    // unknown.
    void resolveDirectory(const CallPtr& call) {
        const QJsonObject a = call->object();
        const QString directory = a.value(QStringLiteral("directory")).toString();
        const AppDirs& d = app_.dirs();
        QString base;
        if (directory == QLatin1String("Resource"))
            base = d.resource;
        else if (directory == QLatin1String("AppConfig"))
            base = d.config;
        else if (directory == QLatin1String("AppData"))
            base = d.data;
        else if (directory == QLatin1String("AppLocalData"))
            base = d.localData;
        else if (directory == QLatin1String("AppCache"))
            base = d.cache;
        else if (directory == QLatin1String("AppLog"))
            base = d.log;
        else
            return call->reject(QStringLiteral("unknown directory: %1").arg(directory));
        // A known name may still have no folder set; stopping here keeps resolveInside() from
        // working with an empty base.
        if (base.isEmpty()) return call->reject(QStringLiteral("unknown path"));
        const QJsonValue path = a.value(QStringLiteral("path"));
        // The path may be left out or null, and toString() below turns both into an empty string.
        // It would do the same to a number or an object, so those are refused first instead of
        // passing as no path.
        if (!path.isString() && !path.isNull() && !path.isUndefined())
            return call->reject(QStringLiteral("invalid args for command path|resolve_directory"));
        call->resolve(resolveInside(base, path.toString()));
    }
};

}  // namespace

const Kind kPath = kindOf<PathGroup>();

}  // namespace host::groups
