#include "AuthorizationServer.h"

#include <QCoreApplication>

#include <cstdio>

// vandrel-test-oauth-server [PORT]: listens on 127.0.0.1 (PORT, or one the system picks) and
// prints "listening PORT" once it accepts connections.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const quint16 port = argc > 1 ? quint16(QByteArray(argv[1]).toUShort()) : 0;
    AuthorizationServer server;
    if (!server.listen(port)) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    std::printf("listening %u\n", unsigned(server.port()));
    std::fflush(stdout);
    return app.exec();
}
