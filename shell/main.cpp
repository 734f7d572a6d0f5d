/*
 * Installs a widget message seam, then runs the program in an inner scope so that the program is
 * destroyed before the seam is removed.
 */
#include "shell/Program.h"
#include "kit/WidgetMessageSeam.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    WidgetMessageSeam seam;
    installMessageSeam(&seam);
    int code = 0;
    {
        Program program;
        code = program.RunVandrel();
    }
    installMessageSeam(nullptr);
    return code;
}
