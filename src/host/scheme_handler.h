// Page serving: the program's own URL scheme, answered from the embedded asset table.
#pragma once

#include <QWebEngineUrlSchemeHandler>
#include <functional>
#include <optional>
#include <utility>

#include "asset_table.h"

namespace host {

class SchemeHandler : public QWebEngineUrlSchemeHandler {
  public:
    // Bytes served at a path other than the assets' (with their content type); none: nullopt.
    using Published = std::function<std::optional<std::pair<QByteArray, QByteArray>>(const QString& path)>;

    // Starts decompressing every file on a worker thread, so that page loads on the UI thread
    // find the bytes ready.
    SchemeHandler(const AssetTable& table, QObject* parent, Published published = {});

    void requestStarted(QWebEngineUrlRequestJob* job) override;

  private:
    const AssetTable& table_;
    Published published_;
};

// The folder of the app origin under which published bytes are served (no asset lives there).
inline constexpr char kPublishedFolder[] = "/.published/";

// The content-security policy of every page of the program. Qt 6.4 cannot send response headers
// for a custom scheme, so it goes into each HTML page as a meta element.
QString contentSecurityPolicy();
// The page with the policy's meta element as the first child of its head, before any script.
QByteArray withContentSecurityPolicy(const QByteArray& html);

// Makes the program's scheme known to the web engine; before the Qt application object exists.
void registerAppScheme();

}  // namespace host
