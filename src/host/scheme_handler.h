// Page serving: the program's own URL scheme, answered from the embedded asset table.
#pragma once

#include <QWebEngineUrlSchemeHandler>

#include "asset_table.h"

namespace host {

class SchemeHandler : public QWebEngineUrlSchemeHandler {
  public:
    SchemeHandler(const AssetTable& table, QObject* parent)
        : QWebEngineUrlSchemeHandler(parent), table_(table) {}

    void requestStarted(QWebEngineUrlRequestJob* job) override;

  private:
    const AssetTable& table_;
};

// Makes the program's scheme known to the web engine; before the Qt application object exists.
void registerAppScheme();

}  // namespace host
