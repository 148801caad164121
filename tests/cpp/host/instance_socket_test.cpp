// Where the running program listens for a second start: one socket per data folder, so that two
// data folders of the same name (two HOMEs) under one runtime folder never take over each other's.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include "host/single_instance.h"

namespace {

TEST(SingleInstance, OneSocketPerDataFolderUnderOneRuntimeFolder) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
    ::setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);
    const QString a = host::SingleInstance::socketPath(QStringLiteral("/a/com.velumo"));
    const QString b = host::SingleInstance::socketPath(QStringLiteral("/b/com.velumo"));
    const QString again = host::SingleInstance::socketPath(QStringLiteral("/a/com.velumo"));
    ::setenv("XDG_RUNTIME_DIR", before.constData(), 1);
    if (before.isEmpty()) ::unsetenv("XDG_RUNTIME_DIR");

    EXPECT_NE(a.toStdString(), b.toStdString());
    EXPECT_EQ(a.toStdString(), again.toStdString());
    for (const QString& path : {a, b}) {
        EXPECT_EQ(QFileInfo(path).absolutePath(), runtime.path()) << path.toStdString();
        // A local socket's address holds at most 107 bytes.
        EXPECT_LT(path.toLocal8Bit().size(), 108) << path.toStdString();
    }
}

}  // namespace
