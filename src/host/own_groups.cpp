/*
 * Builds the program's own service groups from one table of kinds, and reports the operations of
 * each group by name from the same table. The tray group has no entry there, so both functions add
 * it by hand. Two helpers stand apart from this: one decodes image bytes to RGBA, the other checks
 * event names.
 */
#include "own_groups.h"

#include <QImage>

#include "groups/own_group.h"
#include "host/tray/tray_group.h"

namespace host {

namespace {
// In the order they are set up.
const groups::Kind* const kOwnGroups[] = {&groups::kApp,  &groups::kEvent,     &groups::kImage,
                                          &groups::kMenu, &groups::kPath,      &groups::kResources,
                                          &groups::kWebview, &groups::kWindow};
}  // namespace

// The tray group hangs on the resources entry: without that entry in the table it would not be
// made.
std::vector<std::unique_ptr<ServiceGroup>> ownGroups(Application& app) {
    std::vector<std::unique_ptr<ServiceGroup>> made;
    for (const groups::Kind* kind : kOwnGroups) {
        made.push_back(kind->make(app));
        // The tray's group joins in its place by name.
        if (kind == &groups::kResources) made.push_back(makeTrayGroup());
    }
    return made;
}

// Needs no Application, as it asks the kinds and makes no group. It also lists the process group,
// which ownGroups() does not make.
std::map<QString, QStringList> ownOperations() {
    std::map<QString, QStringList> operations;
    for (const groups::Kind* kind : kOwnGroups)
        operations[QString::fromLatin1(kind->name)] = kind->operations();
    operations[QString::fromLatin1(groups::kProcess.name)] = groups::kProcess.operations();
    operations[QStringLiteral("tray")] = trayOperations();
    return operations;
}

std::variant<Image, QString> decodeImage(const QByteArray& bytes) {
    QImage image;
    if (!image.loadFromData(bytes)) return QStringLiteral("failed to decode the image bytes");
    // Fixes the layout at four bytes per pixel in the order R, G, B, A, the one toQImage() reads
    // back.
    image = image.convertToFormat(QImage::Format_RGBA8888);
    Image out;
    out.width = quint32(image.width());
    out.height = quint32(image.height());
    out.rgba.reserve(image.width() * image.height() * 4);
    // Rows are packed without gaps: a 2 x 3 picture gives three rows of 8 bytes, 24 in all.
    for (int y = 0; y < image.height(); ++y)
        out.rgba.append(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 4);
    return out;
}

bool validEventName(const QString& name) {
    if (name.isEmpty()) return false;
    for (const QChar c : name) {
        // Letters and digits of any script pass, not just ASCII: "tab:größe-1" is valid, while a
        // space or a dot is refused.
        if (!(c.isLetterOrNumber() || c == '-' || c == '/' || c == ':' || c == '_')) return false;
    }
    return true;
}

}  // namespace host
