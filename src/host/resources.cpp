/*
 * Keeps pictures in one map per web view, under one lock. Ids come from a counter shared by all
 * web views, and a lookup needs the owning web view as well as the id.
 */
#include "resources.h"

namespace host {

ResourceId ResourceTable::add(WebViewId webview, std::shared_ptr<const Image> image) {
    std::lock_guard lock(mutex_);
    ResourceId id = next_++;
    // When the counter comes round to 0, that value is skipped and not handed out.
    if (id == 0) id = next_++;
    resources_[webview][id] = std::move(image);
    return id;
}

std::shared_ptr<const Image> ResourceTable::image(WebViewId webview, ResourceId id) const {
    std::lock_guard lock(mutex_);
    const auto table = resources_.find(webview);
    if (table == resources_.end()) return nullptr;
    const auto it = table->second.find(id);
    // The caller shares ownership, so a picture in use outlives its removal from the table.
    return it == table->second.end() ? nullptr : it->second;
}

void ResourceTable::remove(WebViewId webview, ResourceId id) {
    std::lock_guard lock(mutex_);
    const auto table = resources_.find(webview);
    if (table != resources_.end()) table->second.erase(id);
}

void ResourceTable::removeAll(WebViewId webview) {
    std::lock_guard lock(mutex_);
    resources_.erase(webview);
}

}  // namespace host
