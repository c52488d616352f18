#pragma once

#include <QString>

// Log levels, as flags (error 1, warning 2, info 4, debug 8, verbose 16).
enum class KVLogFlag : int { Error = 1, Warning = 2, Info = 4, Debug = 8, Verbose = 16 };

// Writes one line through the app's logger. Error lines are written before the call returns;
// the others are written later, in call order. Verbose lines reach the console only.
void KVLogWrite(KVLogFlag flag, const QString &text, const char *file, int line, const char *function);

#define KVLogError(text) KVLogWrite(KVLogFlag::Error, (text), __FILE__, __LINE__, __func__)
#define KVLogWarn(text) KVLogWrite(KVLogFlag::Warning, (text), __FILE__, __LINE__, __func__)
#define KVLogInfo(text) KVLogWrite(KVLogFlag::Info, (text), __FILE__, __LINE__, __func__)
#define KVLogDebug(text) KVLogWrite(KVLogFlag::Debug, (text), __FILE__, __LINE__, __func__)
#define KVLogVerbose(text) KVLogWrite(KVLogFlag::Verbose, (text), __FILE__, __LINE__, __func__)

// What a log line may show of a session id, token or password: its first characters (six at
// most, never more than half of it) and its length, e.g. "a1b2c3…(32)". Log lines never carry
// such a secret whole.
QString KVLogRedactToken(const QString &secret);
