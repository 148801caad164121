// Global shortcuts need a real X server: the tests run against a private Xvfb.
#include <QApplication>

#include "../x11support/private_xvfb.h"

int main(int argc, char** argv) {
    return tovek_test::runTestsOnPrivateXvfb<QApplication>(argc, argv, "1024x768x24");
}
