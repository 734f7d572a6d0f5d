// vandrel-check: one check run over a program folder, without a desktop.
#include "checking/headless/HeadlessCheckRun.h"
#include "checking/headless/HeadlessRecount.h"
#include "checking/headless/HeadlessRemovals.h"
#include "checking/headless/HeadlessSignIn.h"

#include <QCoreApplication>
#include <QStringList>
#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    // A reader that goes away (vandrel-check | head -1) must not end the run: its lines are
    // only a copy of what the account logs keep.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vandrel"));
    QCoreApplication::setApplicationName(QStringLiteral("vandrel-check"));

    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        std::fputs(HeadlessCheckRun::helpText().toLocal8Bit().constData(), stdout);
        std::fputs(HeadlessSignIn::helpText().toLocal8Bit().constData(), stdout);
        std::fputs(HeadlessRecount::helpText().toLocal8Bit().constData(), stdout);
        std::fputs(HeadlessRemovals::helpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (arguments.value(0) == HeadlessSignIn::option)
        return HeadlessSignIn::run(arguments.mid(1));
    if (HeadlessRemovals::wanted(arguments))
        return HeadlessRemovals::run(arguments);
    if (HeadlessRecount::wanted(arguments))
        return HeadlessRecount::run(arguments);
    if (arguments.size() > 1 || (arguments.size() == 1 && arguments.first().startsWith(QLatin1Char('-')))) {
        std::fputs("Usage: vandrel-check [FOLDER]   (vandrel-check --help tells more)\n", stderr);
        return HeadlessCheckRun::CannotOpen;
    }
    return HeadlessCheckRun::run(arguments.value(0));
}
