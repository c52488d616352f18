#include "KVLog.h"

#include <cstdio>

// Until the logger is started, lines go to the console as they are.
void KVLogWrite(KVLogFlag flag, const QString &text, const char *, int, const char *)
{
    std::fprintf(stderr, "[%d] %s\n", int(flag), qPrintable(text));
}
