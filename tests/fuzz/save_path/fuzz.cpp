// The file allow-list and saving, on a small real folder tree with symbolic links (to files, to
// folders, to nothing, to other links) that each input builds: a write to a granted path lands on
// exactly the picked file or is refused, and nothing else on disk changes. Also the name a save
// dialog may show for a name a page proposes.
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

#include "fuzz_check.h"
#include "host/fs_allow_list.h"
#include "host/save_path.h"

namespace fs = std::filesystem;

namespace {

class Input {
  public:
    Input(const uint8_t* bytes, size_t size) : p_(bytes), end_(bytes + size) {}
    uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
    bool empty() const { return p_ >= end_; }
    QString rest() {
        const QString s = QString::fromUtf8(reinterpret_cast<const char*>(p_), end_ - p_);
        p_ = end_;
        return s;
    }

  private:
    const uint8_t* p_;
    const uint8_t* end_;
};

// Names inside the sandbox: every path and link target stays below it.
const char* const kEntries[] = {"in/a", "in/b", "in/c", "in/sub", "in/sub/d", "out/e", "out/f"};
const char* const kTargets[] = {"a", "b", "sub", "sub/d", "../out/e", "../out/f", "../out",
                                "missing", "sub/missing", "../out/missing", "c"};
const char* const kSegments[] = {"a", "b", "c", "sub", "d", "e", "f", "missing", "..", ".", ""};

std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;  // a link loop is an entry like any other
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path p = it->path();
        const std::string key = p.lexically_relative(root).string();
        const fs::file_status status = fs::symlink_status(p, ec);
        if (fs::is_symlink(status)) {
            out[key] = "link " + fs::read_symlink(p, ec).string();
        } else if (fs::is_directory(status)) {
            out[key] = "folder";
        } else {
            std::ifstream f(p, std::ios::binary);
            out[key] = "file " + std::string(std::istreambuf_iterator<char>(f), {});
        }
    }
    return out;
}

// A path below the sandbox's "in" folder from a few segments.
QString pathFrom(Input& in, const QString& base) {
    QString path = base + QStringLiteral("/in");
    const int count = 1 + in.byte() % 4;
    for (int i = 0; i < count; ++i)
        path += QLatin1Char('/') + QLatin1String(kSegments[in.byte() % std::size(kSegments)]);
    return path;
}

void checkSaveName(const QString& proposed) {
    const QString name = host::proposedSaveName(proposed);
    FUZZ_CHECK(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')));
    FUZZ_CHECK(!name.startsWith(QLatin1Char('.')));
    FUZZ_CHECK(name == name.trimmed());
    // A name the file system takes, cut between characters.
    FUZZ_CHECK(name.toUtf8().size() <= 255);
    FUZZ_CHECK(QString::fromUtf8(name.toUtf8()) == name);
    for (const QChar c : name) {
        FUZZ_CHECK(c.category() != QChar::Other_Control);
        FUZZ_CHECK(c.direction() != QChar::DirLRO && c.direction() != QChar::DirRLO &&
                   c.direction() != QChar::DirLRE && c.direction() != QChar::DirRLE &&
                   c.direction() != QChar::DirPDF && c.direction() != QChar::DirLRI &&
                   c.direction() != QChar::DirRLI && c.direction() != QChar::DirFSI &&
                   c.direction() != QChar::DirPDI);
    }
    // What is shown is a name of its own: cleaning it again changes nothing.
    FUZZ_CHECK(host::proposedSaveName(name) == name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    // The tree sits a few folders deep, so that paths climbing out of it with ".." stay below
    // root, which is all the run's own.
    static const struct Root {
        fs::path path = fs::temp_directory_path() / ("tovek-fuzz-save-" + std::to_string(getpid()));
        ~Root() { fs::remove_all(path); }
    } scratch;
    const fs::path& root = scratch.path;
    const fs::path sandbox = root / "1" / "2" / "3" / "box";
    fs::remove_all(root / "1");  // links are removed, not followed
    fs::create_directories(sandbox / "in");
    fs::create_directories(sandbox / "out");
    const QString top = QString::fromStdString(fs::canonical(root).string());
    const QString base = QString::fromStdString(fs::canonical(sandbox).string());

    Input in(bytes, size);
    // Build the tree: each entry is left out, a file, a folder or a link.
    for (const char* entry : kEntries) {
        const fs::path p = sandbox / entry;
        const uint8_t kind = in.byte();
        std::error_code ignored;
        switch (kind % 4) {
            case 1: std::ofstream(p) << entry; break;
            case 2: fs::create_directory(p, ignored); break;
            case 3: fs::create_symlink(kTargets[(kind / 4) % std::size(kTargets)], p, ignored); break;
            default: break;
        }
    }

    const QString picked = pathFrom(in, base);
    const QString written = in.byte() % 2 ? picked : pathFrom(in, base);
    const QString exactPick = host::FsAllowList::exact(picked);

    host::FsAllowList allow;
    allow.add(picked, host::FsAllowList::Depth::File);
    const auto before = snapshot(root);
    if (allow.allows(written)) {
        const QString target = host::FsAllowList::exact(written);
        // A granted path is the picked file itself, named from a folder without links.
        FUZZ_CHECK(!target.isEmpty() && target == exactPick);
        const QString folder = QFileInfo(target).absolutePath();
        FUZZ_CHECK(QFileInfo(folder).canonicalFilePath() == folder);
        FUZZ_CHECK(target.startsWith(top + QLatin1Char('/')));

        QSaveFile file(target);
        auto after = before;
        if (host::openForWrite(file).isEmpty() && file.write("saved") == 5 && file.commit())
            after[fs::path(target.toStdString()).lexically_relative(root).string()] = "file saved";
        // Only the picked file changed, if anything did: a link there is still the same link.
        FUZZ_CHECK(snapshot(root) == after);
    } else {
        FUZZ_CHECK(snapshot(root) == before);
    }

    checkSaveName(in.rest());
    return 0;
}
