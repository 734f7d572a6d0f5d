// Draws the main window with two accounts into a PNG (run under Xvfb by scripts/screenshot.sh).
// Optional: a menu item to open first, and a state: "smallest" (the window at its smallest
// size) or "shutting-down" (the status window over the disabled window, drawn from the screen).
#include "DesktopFixture.h"
#include "Forms.h"
#include "Program.h"
#include "frmLeftMenu.h"
#include "frmMain.h"

#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s <output.png> [menu item to open first] [smallest|shutting-down]\n", argv[0]);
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
        const QString state = argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString();
        if (state == QLatin1String("smallest")) {
            QApplication::processEvents();
            main->resize(main->minimumSizeHint());
        }
        const QString menuItem = argc >= 3 ? QString::fromLocal8Bit(argv[2]) : QString();
        if (!menuItem.isEmpty()) {
            if (auto *item = main->findChild<QAction *>(menuItem))
                item->trigger();
        }
        main->activateWindow();
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
        QPixmap picture = main->grab();
        if (state == QLatin1String("shutting-down")) {
            ShowStatusWindow(QStringLiteral("Please wait....System is Shutting Down"));
            main->EnableShutDownTimer(QStringLiteral("SHUTDOWN"));
            main->tmrShutDown->stop();
            for (int i = 0; i < 20; ++i)
                QApplication::processEvents();
            picture = main->screen()->grabWindow(0, main->frameGeometry().x(), main->frameGeometry().y(),
                                                 main->frameGeometry().width(), main->frameGeometry().height());
        }
        if (picture.save(QString::fromLocal8Bit(argv[1]), "PNG", 9))
            code = 0;
    }
    return code;
}
