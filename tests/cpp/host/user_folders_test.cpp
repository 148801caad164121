// Where a dialog that picks files starts: pictures in the picture folder, the rest at home.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "host/user_folders.h"

TEST(UserFolders, OnlyPicturesAsAPageOrADialogFilterNamesThem) {
    struct Row {
        QStringList types;
        bool pictures;
    };
    for (const Row& row : {Row{{"image/*", ".png"}, true},           // a file input's accept list
                           Row{{"png", "JPG", "gif"}, true},         // a dialog filter's extensions
                           Row{{"image/*", ".pdf"}, false},
                           Row{{"*"}, false},
                           Row{{"text/plain"}, false},
                           Row{{}, false},
                           Row{{""}, false}})
        EXPECT_EQ(host::onlyPictures(row.types), row.pictures) << row.types.join(',').toStdString();
}

TEST(UserFolders, ThePictureFolderWhereItExistsElseHome) {
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("XDG_CONFIG_HOME");  // no user-dirs.dirs: the picture folder is ~/Pictures
    EXPECT_EQ(host::pickFolder(true), home.path()) << "no picture folder yet";
    ASSERT_TRUE(QDir(home.path()).mkdir("Pictures"));
    EXPECT_EQ(host::pickFolder(true), home.filePath("Pictures"));
    EXPECT_EQ(host::pickFolder(false), home.path());
    qputenv("HOME", oldHome);
    if (!oldConfig.isNull()) qputenv("XDG_CONFIG_HOME", oldConfig);
}
