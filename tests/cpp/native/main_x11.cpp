// Screen capture needs a real X server: the tests run against a private Xvfb.
#include <QGuiApplication>

#include "../x11support/private_xvfb.h"

int main(int argc, char** argv) {
    return tovek_test::runTestsOnPrivateXvfb<QGuiApplication>(argc, argv, "1440x600x24");
}
