// "autostart": starting with the desktop session through an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/<product name>.desktop).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "host/services/internal.h"

namespace host::services {

// One argument of an Exec line: quoted when it holds anything the Desktop Entry format
// reserves, with the characters that stay special inside quotes escaped.
QString desktopExecArgument(const QString& arg) {
    // Built once and shared by later calls. "%" is not in the list because it needs doubling, not
    // quotes.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument must be written as "" or it would vanish from the line and shift the
    // arguments after it.
    bool quote = arg.isEmpty();
    for (QChar c : arg) quote = quote || reserved.contains(c);
    QString out;
    if (quote) {
        out += '"';
        for (QChar c : arg) {
            // Only these four stay special inside double quotes, so a$b comes out as "a\$b", while
            // a space needs the quotes alone.
            if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    } else {
        out = arg;
    }
    // Field codes start with "%"; a literal one is doubled.
    out.replace('%', QStringLiteral("%%"));
    return out;
}

// A value of a Desktop Entry string key: backslashes and control characters escaped.
QString desktopStringValue(const QString& value) {
    // The finished Exec text goes through here as well, on top of the quoting of its arguments.
    // The reader undoes the two layers in reverse order, so a$b is first quoted as "a\$b" and then
    // stored as "a\\$b".
    QString out;
    for (QChar c : value) {
        if (c == '\\')
            out += QStringLiteral("\\\\");
        else if (c == '\n')
            out += QStringLiteral("\\n");
        else if (c == '\t')
            out += QStringLiteral("\\t");
        else if (c == '\r')
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

namespace {

// Keeps no enabled flag in memory: the entry file is the state, so a change made to it from
// outside shows in the next is_enabled.
class AutostartGroup final : public Answering<AutostartGroup> {
  public:
    AutostartGroup(QStringList extraArgs, QString executable, QString dir)
        : Answering(QStringLiteral("autostart")),
          extraArgs_(std::move(extraArgs)),
          executable_(std::move(executable)),
          dir_(std::move(dir)) {}

    std::optional<QString> initialise(HostApp& app) override {
        ServiceGroup::initialise(app);
        // Filled in here for an empty constructor argument. applicationFilePath() needs the
        // QCoreApplication object to exist already.
        if (executable_.isEmpty()) executable_ = QCoreApplication::applicationFilePath();
        if (dir_.isEmpty())
            dir_ = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                   QStringLiteral("/autostart");
        return std::nullopt;
    }

    static const Operations<AutostartGroup>& operations() {
        static const Operations<AutostartGroup> table = {
            {"enable", [](AutostartGroup& g, const CallPtr& call) { g.enable(call); }},
            {"disable", [](AutostartGroup& g, const CallPtr& call) { g.disable(call); }},
            {"is_enabled", [](AutostartGroup& g, const CallPtr& call) { g.isEnabled(call); }},
        };
        return table;
    }

  private:
    // The three operations all get their path here and so meet the same file. It depends on the
    // product name: a/b gives a_b.desktop, and after a rename an entry under the old name is no
    // longer found.
    QString entryPath() const {
        // A "/" in the name would lead outside the folder.
        QString name = app()->info().name;
        name.replace('/', '_');
        return QDir(dir_).filePath(name + QStringLiteral(".desktop"));
    }

    // Replaces an entry that already exists, including any line in it that had switched autostart
    // off.
    void enable(const CallPtr& call) {
        // Each argument is quoted by itself before the join, so a space inside one does not split
        // it: /opt/My App/x with --quiet becomes "/opt/My App/x" --quiet.
        QStringList exec{desktopExecArgument(executable_)};
        for (const QString& a : extraArgs_) exec << desktopExecArgument(a);
        // Both values go into one arg() call, which fills the places in a single pass. With
        // chained calls, a "%2" inside the product name would be replaced by the command line.
        const QString text =
            QStringLiteral(
                "[Desktop Entry]\n"
                "Type=Application\n"
                "Version=1.0\n"
                "Name=%1\n"
                "Exec=%2\n"
                "Terminal=false\n"
                "X-GNOME-Autostart-enabled=true\n")
                .arg(desktopStringValue(app()->info().name), desktopStringValue(exec.join(' ')));
        // mkpath() creates missing parents too and also succeeds when the folder is already there.
        if (!QDir().mkpath(dir_)) {
            call->reject(QStringLiteral("failed to create %1").arg(dir_));
            return;
        }
        // QSaveFile writes to a temporary file and puts it in place at commit(), so a failure at
        // any of the three steps leaves an earlier entry as it was.
        QSaveFile file(entryPath());
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
            call->reject(
                QStringLiteral("failed to write %1: %2").arg(entryPath(), file.errorString()));
            return;
        }
        call->resolve();
    }

    // Removes the entry instead of marking it disabled, so a second call in a row is rejected.
    void disable(const CallPtr& call) {
        const QString path = entryPath();
        QFile file(path);
        if (!file.exists()) {
            call->reject(
                QStringLiteral("failed to remove %1: No such file or directory").arg(path));
            return;
        }
        if (!file.remove()) {
            call->reject(QStringLiteral("failed to remove %1: %2").arg(path, file.errorString()));
            return;
        }
        call->resolve();
    }

    void isEnabled(const CallPtr& call) {
        QFile file(entryPath());
        // An entry that is missing or cannot be read counts as disabled and is not reported as an
        // error.
        if (!file.open(QIODevice::ReadOnly)) {
            call->resolve(false);
            return;
        }
        // A readable entry is enabled until one of the two lines below says otherwise. Nothing
        // sets the flag back, so the order of lines does not matter.
        bool enabled = true;
        for (const QByteArray& raw : file.readAll().split('\n')) {
            // Trimming also drops the "\r" of a file with Windows line ends, which would otherwise
            // defeat the exact comparison.
            const QByteArray line = raw.trimmed();
            if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") enabled = false;
        }
        call->resolve(enabled);
    }

    QStringList extraArgs_;
    // May be empty until initialise() has run, as may dir_; enable() relies on both being set.
    QString executable_;
    QString dir_;
};

}  // namespace

// An empty executable or folder selects the default that initialise() works out; passing real
// values points the group at another program or folder.
std::unique_ptr<ServiceGroup> makeAutostartFor(QStringList extraArgs, QString executable,
                                               QString autostartDir) {
    return std::make_unique<AutostartGroup>(std::move(extraArgs), std::move(executable),
                                            std::move(autostartDir));
}

std::unique_ptr<ServiceGroup> makeAutostart(int /*launcherKind: no meaning on this platform*/,
                                            QStringList extraArgs) {
    return makeAutostartFor(std::move(extraArgs), QString(), QString());
}

}  // namespace host::services
