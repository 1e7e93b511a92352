#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("raymeter"));
    // The window's benchmark runs are kept in a history of the tests' own, never the user's.
    QTemporaryDir data;
    if (!data.isValid()) {
        return 1;
    }
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    return RUN_ALL_TESTS();
}
