/*
 * Turns JSON text into a QJsonValue by recursive descent, going through the bytes once with a
 * single cursor that every parsing step shares and advances. The entry point runs one Reader;
 * value() looks at the next byte and hands over to the parser for that kind, and objects and
 * arrays call back into value() one level deeper. A step returns false on failure, and its callers
 * pass that straight up, so the first message recorded is the one the caller receives. Nothing
 * partly built gets out: the result's value is set only after the whole text has been accepted.
 */
#include "json_reader.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <cmath>
#include <cstdlib>

namespace host {
namespace {

// Good for one run, since the cursor is never rewound to the start. It holds bare pointers into
// the caller's bytes, which must outlive it and stay unchanged. A parser that succeeds leaves p_
// just past what it read and writes its out parameter only then.
class Reader {
  public:
    explicit Reader(const QByteArray& text)
        : p_(text.constData()), end_(p_ + text.size()), begin_(p_) {}

    // Space is skipped here on both sides because value() expects the cursor on the first byte of
    // a value. Empty or all-space text therefore fails with "unexpected end of text", and "1 2"
    // fails at offset 2, where the second value begins.
    JsonReadResult run() {
        JsonReadResult r;
        skipSpace();
        QJsonValue v;
        if (!value(v, 0)) {
            r.error = error_;
            return r;
        }
        skipSpace();
        if (p_ != end_) {
            r.error = fail("unexpected text after the value");
            return r;
        }
        r.value = v;
        return r;
    }

  private:
    // The first message wins, so a later call cannot hide the original cause. The offset counts
    // bytes, not characters, and is wherever p_ stands at the call: a step that wants to point at
    // the start of its input must fail before moving p_.
    QString fail(const QString& what) {
        if (error_.isEmpty()) error_ = QStringLiteral("%1 at offset %2").arg(what).arg(p_ - begin_);
        return error_;
    }

    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    // Compares through q and moves p_ only on a full match, so an error points at the word's first
    // letter. What follows the word is not looked at: "truex" matches here and is refused by the
    // caller, which finds an "x" where it expects a separator or the end.
    bool literal(const char* word) {
        const char* q = p_;
        for (const char* w = word; *w; ++w, ++q) {
            if (q == end_ || *q != *w) {
                fail(QStringLiteral("invalid literal"));
                return false;
            }
        }
        p_ = q;
        return true;
    }

    bool value(QJsonValue& out, int depth) {
        // Bounds the recursion, so hostile or broken input cannot exhaust the stack. The outermost
        // value has depth 0 and each container adds one: depth 256 is still read, 257 is refused.
        if (depth > 256) {
            fail(QStringLiteral("nesting too deep"));
            return false;
        }
        if (p_ == end_) {
            fail(QStringLiteral("unexpected end of text"));
            return false;
        }
        switch (*p_) {
            case '{':
                return object(out, depth);
            case '[':
                return array(out, depth);
            case '"': {
                QString s;
                if (!string(s)) return false;
                out = s;
                return true;
            }
            case 't':
                if (!literal("true")) return false;
                out = true;
                return true;
            case 'f':
                if (!literal("false")) return false;
                out = false;
                return true;
            case 'n':
                if (!literal("null")) return false;
                out = QJsonValue(QJsonValue::Null);
                return true;
            default:
                return number(out);
        }
    }

    bool object(QJsonValue& out, int depth) {
        ++p_;  // {
        QJsonObject obj;
        QSet<QString> seen;
        skipSpace();
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            out = obj;
            return true;
        }
        for (;;) {
            skipSpace();
            if (p_ == end_ || *p_ != '"') {
                fail(QStringLiteral("expected a key"));
                return false;
            }
            QString key;
            if (!string(key)) return false;
            if (seen.contains(key)) {
                fail(QStringLiteral("duplicate key \"%1\"").arg(key));
                return false;
            }
            seen.insert(key);
            skipSpace();
            if (p_ == end_ || *p_ != ':') {
                fail(QStringLiteral("expected ':'"));
                return false;
            }
            ++p_;
            skipSpace();
            QJsonValue v;
            if (!value(v, depth + 1)) return false;
            obj.insert(key, v);
            skipSpace();
            if (p_ != end_ && *p_ == ',') {
                ++p_;
                // The loop starts again at the key check, so a comma must be followed by another
                // key: {"a":1,} fails with "expected a key".
                continue;
            }
            if (p_ != end_ && *p_ == '}') {
                ++p_;
                out = obj;
                return true;
            }
            fail(QStringLiteral("expected ',' or '}'"));
            return false;
        }
    }

    bool array(QJsonValue& out, int depth) {
        ++p_;  // [
        QJsonArray arr;
        skipSpace();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            out = arr;
            return true;
        }
        for (;;) {
            skipSpace();
            QJsonValue v;
            if (!value(v, depth + 1)) return false;
            arr.append(v);
            skipSpace();
            if (p_ != end_ && *p_ == ',') {
                ++p_;
                // After a comma another value is required: in [1,] the bracket reaches number(),
                // which reports "invalid value".
                continue;
            }
            if (p_ != end_ && *p_ == ']') {
                ++p_;
                out = arr;
                return true;
            }
            fail(QStringLiteral("expected ',' or ']'"));
            return false;
        }
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Reads four hex digits into one UTF-16 unit, most significant first: "00e9" runs through 0,
    // 0, 14 and 14 * 16 + 9 = 233. The length check comes first so that p_[i] stays inside the
    // text, and p_ moves only once all four are valid.
    bool hex4(char16_t& unit) {
        if (end_ - p_ < 4) {
            fail(QStringLiteral("short \\u escape"));
            return false;
        }
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex(p_[i]);
            if (h < 0) {
                fail(QStringLiteral("invalid \\u escape"));
                return false;
            }
            unit = char16_t(unit * 16 + h);
        }
        p_ += 4;
        return true;
    }

    bool string(QString& out) {
        ++p_;  // opening quote
        QByteArray utf8;
        QString result;
        // Raw bytes collect in utf8 and are decoded as a run, because a character may span several
        // bytes and cannot be checked one byte at a time. The run must be flushed before anything
        // is added to result directly, or the text would come out in the wrong order.
        auto flush = [&]() -> bool {
            if (utf8.isEmpty()) return true;
            QString part = QString::fromUtf8(utf8);
            // A round trip that changes the bytes means the text was not valid UTF-8.
            if (part.toUtf8() != utf8) {
                fail(QStringLiteral("invalid UTF-8 in a string"));
                return false;
            }
            result += part;
            utf8.clear();
            return true;
        };
        while (p_ != end_) {
            const char c = *p_;
            if (c == '"') {
                ++p_;
                if (!flush()) return false;
                out = result;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                fail(QStringLiteral("control character in a string"));
                return false;
            }
            if (c != '\\') {
                utf8.append(c);
                ++p_;
                continue;
            }
            ++p_;
            if (p_ == end_) break;
            const char e = *p_++;
            char simple = 0;
            switch (e) {
                case '"':
                    simple = '"';
                    break;
                case '\\':
                    simple = '\\';
                    break;
                case '/':
                    simple = '/';
                    break;
                case 'b':
                    simple = '\b';
                    break;
                case 'f':
                    simple = '\f';
                    break;
                case 'n':
                    simple = '\n';
                    break;
                case 'r':
                    simple = '\r';
                    break;
                case 't':
                    simple = '\t';
                    break;
                case 'u': {
                    if (!flush()) return false;
                    char16_t unit;
                    if (!hex4(unit)) return false;
                    if (QChar::isHighSurrogate(unit) && end_ - p_ >= 6 && p_[0] == '\\' &&
                        p_[1] == 'u') {
                        const char* save = p_;
                        p_ += 2;
                        char16_t low;
                        if (!hex4(low)) return false;
                        if (QChar::isLowSurrogate(low)) {
                            result += QChar(unit);
                            result += QChar(low);
                            continue;
                        }
                        p_ = save;
                    }
                    result += QChar(unit);
                    continue;
                }
                default:
                    fail(QStringLiteral("invalid escape"));
                    return false;
            }
            // The simple escapes all stand for single ASCII bytes, so they can join the pending
            // run without a flush.
            utf8.append(simple);
        }
        fail(QStringLiteral("unterminated string"));
        return false;
    }

    // Walks the JSON grammar before converting, because strtod alone would also take forms such as
    // "inf", hexadecimal or a leading "+". A value that starts with no known character ends up
    // here too and gets "invalid value".
    bool number(QJsonValue& out) {
        const char* start = p_;
        if (p_ != end_ && *p_ == '-') ++p_;
        if (p_ == end_ || !(*p_ >= '0' && *p_ <= '9')) {
            fail(QStringLiteral("invalid value"));
            return false;
        }
        if (*p_ == '0') {
            // A leading zero stands alone: for "012" the number ends after the 0, and the caller
            // then refuses the "1".
            ++p_;
        } else {
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (p_ == end_ || !(*p_ >= '0' && *p_ <= '9')) {
                fail(QStringLiteral("invalid number"));
                return false;
            }
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !(*p_ >= '0' && *p_ <= '9')) {
                fail(QStringLiteral("invalid number"));
                return false;
            }
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        const std::string text(start, p_);
        const double d = std::strtod(text.c_str(), nullptr);
        // An exponent such as 1e400 fits the grammar but overflows to infinity, which JSON cannot
        // express.
        if (!std::isfinite(d)) {
            fail(QStringLiteral("number out of range"));
            return false;
        }
        out = d;
        return true;
    }

    // Keep p_ declared first: members are initialised in declaration order, and both end_ and
    // begin_ are computed from it.
    const char* p_;
    const char* end_;
    const char* begin_;
    QString error_;
};

}  // namespace

JsonReadResult readJsonStrict(const QByteArray& text) { return Reader(text).run(); }

}  // namespace host
