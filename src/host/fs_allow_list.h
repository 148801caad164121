// Paths the user picked in a file dialog or dropped on a window. The list only grows during a
// run and is never stored. Every check compares canonical paths, so "..", "." and symbolic
// links cannot lead outside what was granted.
#pragma once

#include <QString>
#include <mutex>
#include <vector>

namespace host {

class FsAllowList {
public:
    enum class Depth { File, Children, Recursive };

    // A picked or dropped file alone, or a folder with its direct contents or everything below.
    void add(const QString& path, Depth depth);
    // A dropped path: a file alone, a folder with everything below it.
    void addDropped(const QString& path);

    // True when path is granted: a picked file by its exact form (a link to it is not the file
    // the user picked), a path inside a granted folder by its canonical form. A path that does
    // not exist yet (a file chosen in a save dialog) is judged by its canonical folder and its
    // own name.
    bool allows(const QString& path) const;

    // The canonical form used for comparisons; empty when neither the path nor its folder exists.
    static QString canonical(const QString& path);
    // The canonical folder followed by the path's own name, which is not resolved even when it
    // is a symbolic link: the file a picked name stands for, and where a write to it must land.
    // Empty when the folder does not exist or the path names no file.
    static QString exact(const QString& path);

private:
    struct Entry {
        QString path;
        Depth depth;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace host
