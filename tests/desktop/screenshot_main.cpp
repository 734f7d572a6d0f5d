// Draws the main window with two accounts into a PNG (run under Xvfb by scripts/screenshot.sh).
#include "DesktopFixture.h"
#include "Forms.h"
#include "frmLeftMenu.h"
#include "frmMain.h"

#include <QAction>
#include <QApplication>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <output.png> [menu item to open first]\n", argv[0]);
        return 2;
    }
    QApplication::setStyle(QStringLiteral("Fusion"));
    QTemporaryDir userFolders;
    DesktopFixture::isolateUserFolders(userFolders.path());
    int code = 1;
    {
        DesktopFixture run;
        run.addAccount(1, QStringLiteral("Newsletter"), QStringLiteral("bounces@news.example.org"));
        run.addAccount(2, QStringLiteral("Shop orders"), QStringLiteral("returns@shop.example.org"));
        if (!run.start())
            return 1;
        frmMain *main = run.main();
        run.tree()->tviewFolder->expandItem(run.node(QStringLiteral("Newsletter")));
        run.tree()->tviewFolder->expandItem(run.node(QStringLiteral("Shop orders")));
        if (argc == 3) {
            if (auto *item = main->findChild<QAction *>(QString::fromLocal8Bit(argv[2])))
                item->trigger();
        }
        main->activateWindow();
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
        if (main->grab().save(QString::fromLocal8Bit(argv[1]), "PNG", 9))
            code = 0;
    }
    return code;
}
