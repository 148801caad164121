/*
 * Stores each grant as a resolved path and puts a requested path through the same resolving
 * functions before comparing the two as text. File entries are made by exact(), which leaves the
 * last name unresolved, and folder entries by canonical(); allows() works out both forms because
 * the list can hold both kinds. The mutex guards the entry list alone, so the file system lookups
 * run before it is taken.
 */
#include "fs_allow_list.h"

#include <QDir>
#include <QFileInfo>

namespace host {

QString FsAllowList::canonical(const QString& path) {
    if (path.isEmpty()) return {};
    const QFileInfo info(QDir::cleanPath(path));
    if (!info.isAbsolute()) return {};
    const QString existing = info.canonicalFilePath();
    if (!existing.isEmpty()) return existing;
    // Not there yet: resolve the folder, keep the name (a save target).
    return exact(path);
}

QString FsAllowList::exact(const QString& path) {
    if (path.isEmpty()) return {};
    const QFileInfo info(QDir::cleanPath(path));
    if (!info.isAbsolute() || info.fileName().isEmpty()) return {};
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty()) return {};
    return QDir(folder).filePath(info.fileName());
}

void FsAllowList::add(const QString& path, Depth depth) {
    const QString canon = depth == Depth::File ? exact(path) : canonical(path);
    // An empty path must not be stored: as a folder entry its prefix in allows() would become "/",
    // which matches every absolute path.
    if (canon.isEmpty()) return;
    std::lock_guard lock(mutex_);
    entries_.push_back({canon, depth});
}

void FsAllowList::addDropped(const QString& path) {
    add(path, QFileInfo(path).isDir() ? Depth::Recursive : Depth::File);
}

bool FsAllowList::allows(const QString& path) const {
    const QString canon = canonical(path);
    const QString named = exact(path);
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_) {
        if (e.depth == Depth::File) {
            if (!named.isEmpty() && named == e.path) return true;
            continue;
        }
        if (canon.isEmpty()) continue;
        if (canon == e.path) return true;
        // The closing slash keeps a grant on /a/b from covering /a/bc; the root folder already
        // ends in one. With /a/b granted as Children, /a/b/c.txt leaves "c.txt" and passes, while
        // /a/b/c/d leaves "c/d" and does not.
        const QString prefix = e.path.endsWith('/') ? e.path : e.path + '/';
        if (!canon.startsWith(prefix)) continue;
        if (e.depth == Depth::Recursive) return true;
        if (!canon.mid(prefix.size()).contains('/')) return true;
    }
    return false;
}

}  // namespace host
