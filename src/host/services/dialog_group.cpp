// "dialog": the open and save file dialogs. Whatever the user picks joins the file-system
// allow-list before the page hears of it, so the page may then read or write exactly that.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QMimeDatabase>
#include <QPointer>
#include <QStandardPaths>

#include "host/fs_allow_list.h"
#include "host/save_path.h"
#include "host/user_folders.h"
#include "host/services/internal.h"

namespace host::services {
namespace {

QStringList nameFilters(const QJsonArray& filters) {
    QStringList out;
    for (const QJsonValue& f : filters) {
        const QJsonObject filter = f.toObject();
        QStringList globs;
        for (const QJsonValue& e : filter.value("extensions").toArray()) {
            const QString ext = e.toString().trimmed();
            if (ext.isEmpty()) continue;
            globs << (ext == "*" ? QStringLiteral("*") : QStringLiteral("*.") + ext);
        }
        if (globs.isEmpty()) continue;
        // Brackets would end Qt's pattern list early.
        QString name = filter.value("name").toString();
        name.remove('(').remove(')');
        out << QStringLiteral("%1 (%2)").arg(name, globs.join(' '));
    }
    return out;
}

QString firstExtension(const QJsonArray& filters) {
    for (const QJsonValue& f : filters) {
        for (const QJsonValue& e : f.toObject().value("extensions").toArray()) {
            const QString ext = e.toString().trimmed();
            if (!ext.isEmpty() && ext != "*") return ext;
        }
    }
    return {};
}

// Extensions of the filters, as ".png"; "*" as it is.
QStringList filterTypes(const QJsonArray& filters) {
    QStringList types;
    for (const QJsonValue& f : filters)
        for (const QJsonValue& e : f.toObject().value("extensions").toArray()) {
            const QString ext = e.toString().trimmed();
            types << (ext == "*" ? ext : QStringLiteral(".") + ext);
        }
    return types;
}

// Where an open dialog starts: the page's folder or file, else the user's picture folder for
// pictures or the home folder.
void applyOpenPath(QFileDialog* dialog, const QString& defaultPath, const QJsonArray& filters) {
    if (defaultPath.isEmpty()) {
        dialog->setDirectory(pickFolder(onlyPictures(filterTypes(filters))));
        return;
    }
    const QFileInfo info(defaultPath);
    if (info.isDir()) {
        dialog->setDirectory(info.absoluteFilePath());
        return;
    }
    if (defaultPath.contains('/')) {
        dialog->setDirectory(info.absolutePath());
    } else {
        // A bare name: the user's downloads folder when there is one.
        const QString downloads =
            QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        dialog->setDirectory(QDir(downloads).exists() ? downloads : QDir::homePath());
    }
    dialog->selectFile(info.fileName());
}

bool isPicture(const QString& name) {
    return QMimeDatabase()
        .mimeTypeForFile(name, QMimeDatabase::MatchExtension)
        .name()
        .startsWith(QLatin1String("image/"));
}

// Where a save dialog starts. The page proposes a name, often a peer's, never a folder: the
// dialog opens where the user last saved, else in the picture or download folder.
QString saveFolder(const QString& lastSaved, const QString& name) {
    if (!lastSaved.isEmpty() && QFileInfo(lastSaved).isDir()) return lastSaved;
    for (const auto location : {isPicture(name) ? QStandardPaths::PicturesLocation
                                                : QStandardPaths::DownloadLocation,
                                QStandardPaths::DownloadLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    }
    return QDir::homePath();
}

class DialogGroup final : public Answering<DialogGroup> {
  public:
    DialogGroup() : Answering(QStringLiteral("dialog")) {}

    static const Operations<DialogGroup>& operations() {
        static const Operations<DialogGroup> table = {
            {"open", [](DialogGroup& g, const CallPtr& call) { g.show(call, false); }},
            {"save", [](DialogGroup& g, const CallPtr& call) { g.show(call, true); }},
        };
        return table;
    }

  private:
    void show(const CallPtr& call, bool save) {
        const QJsonObject options = call->object().value("options").toObject();
        const bool directory = !save && options.value("directory").toBool();
        const bool multiple = !save && options.value("multiple").toBool();
        const bool recursive = options.value("recursive").toBool();

        auto* dialog = new QFileDialog(app()->windowWidget(call->origin().windowLabel));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setObjectName(save ? QStringLiteral("tovek-save-dialog")
                                   : QStringLiteral("tovek-open-dialog"));
        if (options.value("title").isString())
            dialog->setWindowTitle(options.value("title").toString());
        const QString defaultPath = options.value("defaultPath").toString();
        const QString name = save ? proposedSaveName(defaultPath) : QString();
        if (save) {
            dialog->setAcceptMode(QFileDialog::AcceptSave);
            dialog->setFileMode(QFileDialog::AnyFile);
            // A proposed name without an extension keeps none: "bashrc" must not become
            // "bashrc.bashrc".
            const QString suffix = firstExtension(options.value("filters").toArray());
            if (!suffix.isEmpty() && (name.isEmpty() || name.contains('.')))
                dialog->setDefaultSuffix(suffix);
        } else if (directory) {
            dialog->setFileMode(QFileDialog::Directory);
            dialog->setOption(QFileDialog::ShowDirsOnly, true);
        } else {
            dialog->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        }
        const QStringList filters = nameFilters(options.value("filters").toArray());
        if (!filters.isEmpty() && !directory) dialog->setNameFilters(filters);
        if (save) {
            dialog->setDirectory(saveFolder(*lastSaveFolder_, name));
            if (!name.isEmpty()) dialog->selectFile(name);
        } else {
            applyOpenPath(dialog, defaultPath, options.value("filters").toArray());
        }

        HostApp* host = app();
        QObject::connect(
            dialog, &QFileDialog::finished, dialog,
            [call, dialog, host, save, directory, multiple, recursive,
             lastSaveFolder = lastSaveFolder_](int result) {
                const QStringList picked =
                    result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
                if (picked.isEmpty()) {
                    call->resolve();
                    return;
                }
                FsAllowList& allow = host->fsAllowList();
                const auto depth = directory ? (recursive ? FsAllowList::Depth::Recursive
                                                          : FsAllowList::Depth::Children)
                                             : FsAllowList::Depth::File;
                for (const QString& p : picked) allow.add(p, depth);
                if (save) {
                    *lastSaveFolder = QFileInfo(picked.first()).absolutePath();
                    call->resolve(picked.first());
                    return;
                }
                QJsonArray list;
                for (const QString& p : picked)
                    list.append(QJsonObject{{"path", p}, {"name", QFileInfo(p).fileName()}});
                call->resolve(multiple ? QJsonValue(list) : list.first());
            });
        // A dialog that goes with its window (the page closed) still answers.
        QObject::connect(dialog, &QObject::destroyed, [call] { call->resolve(); });
        dialog->open();
    }

    // Shared with the open dialogs' answers, which may come after this group is gone.
    std::shared_ptr<QString> lastSaveFolder_ = std::make_shared<QString>();
};

}  // namespace

std::unique_ptr<ServiceGroup> makeDialog() { return std::make_unique<DialogGroup>(); }

}  // namespace host::services

namespace host::services {

const char* dialogPageScript() {
    return R"JS((function () {
  if (window.__TOVEK_DIALOGS__) return;
  Object.defineProperty(window, '__TOVEK_DIALOGS__', { value: true });
  window.alert = function (message) {
    return window.__TOVEK__.invoke('dialog|message', { message: String(message) });
  };
  window.confirm = function (message) {
    return window.__TOVEK__.invoke('dialog|confirm', { message: String(message) });
  };
})();
)JS";
}

}  // namespace host::services
