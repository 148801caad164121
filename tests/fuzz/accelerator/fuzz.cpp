// The accelerator parser that global shortcuts read their texts with.
#include <QString>
#include <cstdint>
#include <variant>

#include "fuzz_check.h"
#include "host/services/accelerator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(bytes), qsizetype(size));
    const auto parsed = host::services::parseAccelerator(text);
    if (const auto* error = std::get_if<QString>(&parsed)) {
        FUZZ_CHECK(!error->isEmpty());
        return 0;
    }
    const auto& acc = std::get<host::services::Accelerator>(parsed);
    FUZZ_CHECK(acc.keysym != 0);
    FUZZ_CHECK(acc.modifiers <= 15);
    // The normal form names the same shortcut and is its own normal form.
    const auto again = host::services::parseAccelerator(acc.normalized);
    FUZZ_CHECK(std::holds_alternative<host::services::Accelerator>(again));
    const auto& same = std::get<host::services::Accelerator>(again);
    FUZZ_CHECK(same.modifiers == acc.modifiers && same.keysym == acc.keysym);
    FUZZ_CHECK(same.normalized == acc.normalized);
    return 0;
}
