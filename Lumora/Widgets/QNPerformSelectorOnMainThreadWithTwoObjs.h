#pragma once

#include <QObject>
#include <QVariant>

// Runs an invokable method (slot or Q_INVOKABLE) of the receiver that takes two arguments on
// the main thread, with the two values converted to its parameter types; the arguments are
// held as copies until it runs. With waitUntilDone the call returns once the method has run
// (at once when called on the main thread); without, it is queued to the main queue. A
// receiver without such a method, or one gone before the queued call runs, gets nothing.
// Any thread. Answers whether a method was found.
bool performSelectorOnMainThread(QObject *receiver, const char *selector, const QVariant &firstObject,
                                 const QVariant &secondObject, bool waitUntilDone);
