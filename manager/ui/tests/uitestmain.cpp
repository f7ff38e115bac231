// The main of the front end's tests: GoogleTest over one QApplication on
// the offscreen platform (unless the environment names another).
#include <gtest/gtest.h>

#include <QApplication>

#include <clocale>
#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    std::setlocale(LC_ALL, "");
    return RUN_ALL_TESTS();
}
