// The screen capture command's arguments: four decimal texts from the page, read strictly, and the
// rectangle they name clipped to the display.
#include <QImage>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstring>
#include <limits>
#include <variant>

#include "fuzz_check.h"
#include "user_cmd/screenshot.h"

namespace {

// What a strict decimal text is worth, by a different road: the pattern, then 128-bit arithmetic.
template <typename T>
std::optional<T> reference(const QString& text, bool allowMinus) {
    static const QRegularExpression signedForm(QStringLiteral("^[+-]?[0-9]+$"));
    static const QRegularExpression unsignedForm(QStringLiteral("^[+]?[0-9]+$"));
    if (!(allowMinus ? signedForm : unsignedForm).match(text).hasMatch()) return std::nullopt;
    __int128 value = 0;
    for (const QChar c : text) {
        if (c == u'+' || c == u'-') continue;
        value = value * 10 + (c.unicode() - u'0');
        if (value > (__int128(1) << 40)) return std::nullopt;
    }
    if (text.startsWith(u'-')) value = -value;
    if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max())
        return std::nullopt;
    return T(value);
}

template <typename T>
T take(const uint8_t*& bytes, size_t& size) {
    T v{};
    if (size >= sizeof v) {
        std::memcpy(&v, bytes, sizeof v);
        bytes += sizeof v;
        size -= sizeof v;
    }
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    // The display, then the four texts, one a line.
    user_cmd::Display display;
    display.left = take<int32_t>(bytes, size);
    display.top = take<int32_t>(bytes, size);
    display.width = take<uint16_t>(bytes, size);
    display.height = take<uint16_t>(bytes, size);
    QStringList texts = QString::fromUtf8(reinterpret_cast<const char*>(bytes), qsizetype(size))
                            .split(QLatin1Char('\n'));
    while (texts.size() < 4) texts << QString();

    for (const QString& text : texts) {
        FUZZ_CHECK(user_cmd::parseInt32(text) == reference<qint32>(text, true));
        FUZZ_CHECK(user_cmd::parseUint32(text) == reference<quint32>(text, false));
    }

    const auto x = user_cmd::parseInt32(texts[0]), y = user_cmd::parseInt32(texts[1]);
    const auto w = user_cmd::parseUint32(texts[2]), h = user_cmd::parseUint32(texts[3]);
    bool captured = false;
    user_cmd::ScreenSource screens;
    screens.locate = [&] { return std::optional(display); };
    screens.capture = [&](const user_cmd::Display& d, const user_cmd::Area& a) {
        captured = true;
        // Only ever a non-empty part of the display, and of what was asked for.
        FUZZ_CHECK(a.width > 0 && a.height > 0);
        FUZZ_CHECK(a.x >= 0 && a.y >= 0 && a.x + a.width <= d.width && a.y + a.height <= d.height);
        FUZZ_CHECK(x && y && w && h);
        FUZZ_CHECK(a.width <= qint64(*w) && a.height <= qint64(*h));
        FUZZ_CHECK(a.x >= qint64(*x) && a.y >= qint64(*y));
        QImage image(1, 1, QImage::Format_RGB32);
        image.fill(Qt::red);
        return image;
    };
    const auto result = user_cmd::screenshot(screens, texts[0], texts[1], texts[2], texts[3]);
    FUZZ_CHECK(captured == (result.index() == 0));
    if (result.index() == 1) FUZZ_CHECK(!std::get<1>(result).isEmpty());
    return 0;
}
