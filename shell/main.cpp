#include "Program.h"
#include "WidgetMessageSeam.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    WidgetMessageSeam seam;
    installMessageSeam(&seam);
    const int code = RunVandrel();
    installMessageSeam(nullptr);
    return code;
}
