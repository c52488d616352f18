// lumora-demo-account FILE: stores the signed-in account lumora-server wrote to FILE (its demo
// user's new session) in the app home (LUMORA_HOME) as a sign-in would, and deletes FILE.
// Nothing of the file's content reaches the output.
#include "KVAccountImport.h"
#include "KVAccountManager.h"
#include "KVAppComposition.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Lumora"));
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2 || args.at(1).startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "usage: lumora-demo-account FILE\n");
        return 2;
    }
    KVAppComposition::makeProcessServices();
    KVAccountManager::sharedManager(); // the file layout follows the account
    QString error;
    if (!KVAccountImport::importSignedInAccount(args.at(1), &error)) {
        std::fprintf(stderr, "lumora-demo-account: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("lumora-demo-account: signed in as user %d\n", int(KVAccountManager::currentUid()));
    return 0;
}
