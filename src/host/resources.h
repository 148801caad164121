// Pictures the host holds for the pages, by id, each table owned by one web view.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "service.h"

namespace host {

// Thread-safe: groups add and read pictures from their worker threads.
class ResourceTable {
  public:
    ResourceId add(WebViewId webview, std::shared_ptr<const Image> image);
    std::shared_ptr<const Image> image(WebViewId webview, ResourceId id) const;
    void remove(WebViewId webview, ResourceId id);
    // Everything a web view held: it is gone.
    void removeAll(WebViewId webview);

  private:
    mutable std::mutex mutex_;
    std::map<WebViewId, std::map<ResourceId, std::shared_ptr<const Image>>> resources_;
    std::atomic<ResourceId> next_{1};
};

}  // namespace host
