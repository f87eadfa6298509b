// The control program: the panel on the GPIB driver, with no command line.
#include <QApplication>

#include "driver/VendorDriver.h"
#include "panel/OrvaneControl.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    orvane::driver::VendorDriver driver;
    orvane::panel::OrvaneControl window(driver);
    if (!window.Start()) return 1;
    return app.exec();
}
