// The strict JSON reader, which reads every call body and window record.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringView>
#include <cstdint>

#include "fuzz_check.h"
#include "host/json_reader.h"

namespace {

// "\ud800" alone is valid JSON but no valid text: such a value cannot be written out as UTF-8.
bool wholeText(const QJsonValue& v) {
    if (v.isString()) return QStringView(v.toString()).isValidUtf16();
    if (v.isArray()) {
        for (const QJsonValue& e : v.toArray())
            if (!wholeText(e)) return false;
    }
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            if (!QStringView(it.key()).isValidUtf16() || !wholeText(it.value())) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(bytes), qsizetype(size));
    const host::JsonReadResult read = host::readJsonStrict(text);
    if (!read.ok()) {
        FUZZ_CHECK(read.error.contains(QLatin1String(" at offset ")));
        return 0;
    }
    if (!wholeText(read.value)) return 0;
    // What was read, written out and read again, is the same value.
    const QByteArray written = QJsonDocument(QJsonArray{read.value}).toJson(QJsonDocument::Compact);
    const host::JsonReadResult again = host::readJsonStrict(written);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again.value.isArray() && again.value.toArray().size() == 1);
    FUZZ_CHECK(again.value.toArray().at(0) == read.value);
    return 0;
}
