#include "KVLog.h"

#include "KVLogFormatter.h"
#include "KVLoggerManager.h"

#include <platform/Clock.h>

#include <cstdio>

void KVLogWrite(KVLogFlag flag, const QString &text, const char *file, int line, const char *function)
{
    if (KVLoggerManager::writeToCurrent(flag, text, file, line, function))
        return;
    // Before the logger is started, lines go to the console in the same format. Never
    // destroyed: a worker thread may still log while the process exits.
    static KVLogFormatter &console = *new KVLogFormatter(true);
    const QByteArray utf8 = text.toUtf8();
    const std::string formatted =
        console.formatLogMessage(flag, platform::Clock::nowMs(), std::string_view(utf8.constData(), size_t(utf8.size())));
    std::fprintf(stderr, "%s\n", formatted.c_str());
}

QString KVLogRedactToken(const QString &secret)
{
    // Six characters at most, and never more than half of a short secret.
    const qsizetype shown = qMin<qsizetype>(6, secret.size() / 2);
    return QStringLiteral("%1…(%2)").arg(secret.left(shown)).arg(secret.size());
}
