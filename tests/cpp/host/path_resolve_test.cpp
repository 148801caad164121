/*
 * Runs relative, absolute and drive-style paths through resolveInside and compares the joined
 * results: a step up becomes a folder named _up_ and a leading root becomes _root_, so each row
 * ends inside the base.
 */
#include "host/path_resolve.h"

#include <gtest/gtest.h>

namespace {

TEST(PathResolve, ResultsStayInsideTheDirectory) {
    const QString base = QStringLiteral("/opt/tovek");
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"remind.wav", "/opt/tovek/remind.wav"},
        {"audio/remind.wav", "/opt/tovek/audio/remind.wav"},
        {"../remind.wav", "/opt/tovek/_up_/remind.wav"},
        {"../../etc/passwd", "/opt/tovek/_up_/_up_/etc/passwd"},
        {"/etc/passwd", "/opt/tovek/_root_/etc/passwd"},
        {"./a/../b", "/opt/tovek/a/_up_/b"},
        {"a//./b/", "/opt/tovek/a/b"},
        {"C:/x/y", "/opt/tovek/_root_/x/y"},
        {"C:x", "/opt/tovek/x"},
        {"", "/opt/tovek"},
        {".", "/opt/tovek"},
    };
    // A step up does not cancel the folder before it: "./a/../b" keeps a and gives a/_up_/b.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(host::resolveInside(base, QString::fromUtf8(c.path)).toStdString(), c.expected);
    }
    // A base that already ends in a slash gets no second one.
    EXPECT_EQ(host::resolveInside(QStringLiteral("/opt/tovek/"), QStringLiteral("x")),
              QStringLiteral("/opt/tovek/x"));
}

}  // namespace
