// The bridge's call reader: what a page sends (a command name, a body, headers, raw or not) read
// into a call, then admitted or refused by the program's own grants, as every page call is.
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>

#include "fuzz_check.h"
#include "host/call_reader.h"
#include "host/json_reader.h"
#include "host/permissions.h"
#include "main/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static const host::PermissionChecker checker(tovek::permissionSet());
    if (size < 1) return 0;
    // The first byte: raw body, a page of the app or a foreign one, which window; then the name,
    // the body and the headers, NUL-separated.
    const uint8_t flags = bytes[0];
    QStringList fields =
        QString::fromUtf8(reinterpret_cast<const char*>(bytes + 1), qsizetype(size - 1))
            .split(QChar(0));
    while (fields.size() < 3) fields << QString();
    const QString& cmd = fields[0];
    const QString& body = fields[1];
    const QString& headers = fields[2];
    const bool raw = flags & 1;
    const bool local = flags & 2;
    static const QString labels[] = {QStringLiteral("main"), QStringLiteral("login"),
                                     QStringLiteral("screenshot"), QStringLiteral("w-1")};
    const QString label = labels[(flags >> 2) & 3];

    const host::CallRead read = host::readCall(cmd, body, headers, raw);
    FUZZ_CHECK(read.fault != host::CallRead::Fault::TooLarge);  // inputs are far below the bound
    if (raw) {
        FUZZ_CHECK(read.fault == host::CallRead::Fault::None && read.raw.has_value());
    } else {
        FUZZ_CHECK(!read.raw.has_value());
        const bool json = host::readJsonStrict(body.toUtf8()).ok();
        FUZZ_CHECK(json == (read.fault == host::CallRead::Fault::None));
        if (!json) FUZZ_CHECK(read.error.startsWith(QStringLiteral("invalid args for command ")));
    }

    const QUrl page = local ? QUrl(QStringLiteral("tovek://localhost/index.html"))
                            : QUrl(QStringLiteral("https://example.com/"));
    const host::Admission a = checker.admit(cmd, host::Caller{local, page, label, label});
    switch (a.kind) {
        case host::Admission::Kind::AppCommand:
            FUZZ_CHECK(local && !cmd.contains(QLatin1Char('|')));
            break;
        case host::Admission::Kind::Group:
            FUZZ_CHECK(checker.set().allowed.count(cmd) == 1);
            if (read.fault == host::CallRead::Fault::None && !raw) {
                if (const auto e = checker.unknownArgument(cmd, read.args))
                    FUZZ_CHECK(e->startsWith(QStringLiteral("invalid args for command ")));
            }
            break;
        case host::Admission::Kind::Refused:
            FUZZ_CHECK(a.error == host::notAllowedText(cmd));
            break;
    }
    return 0;
}
