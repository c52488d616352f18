#pragma once

#include <FileClient.h>
#include <IMClient.h>
#include <ReqClient.h>

#include <QList>
#include <QString>
#include <QThread>

#include <mutex>

// A copy made under the recorder's lock that shares no storage with the recorder's list: a shared
// copy dropped later on the test thread would only be ordered with the framework thread's next
// append by Qt's relaxed reference count, which is not a hand-over.
template <typename List>
List unsharedCopy(const List &list)
{
    List copy = list;
    copy.detach();
    return copy;
}

// Collects what the framework reports on its threads, for the test thread to read.
struct ReqRecorder : ReqClientDelegate {
    struct Reply {
        quint64 id;
        quint64 code;
        QString text;
        bool onMainThread;
    };
    void onResponce(quint64 reqId, quint64 code, const QString &data) override
    {
        std::lock_guard lock(mutex);
        replies.append({reqId, code, data, QThread::currentThread()->objectName() == QStringLiteral("main")});
    }
    QList<Reply> all()
    {
        std::lock_guard lock(mutex);
        return unsharedCopy(replies);
    }
    int count()
    {
        std::lock_guard lock(mutex);
        return int(replies.size());
    }
    std::mutex mutex;
    QList<Reply> replies;
};

struct IMRecorder : IMClientDelegate {
    void onNetStat(quint64 state) override
    {
        std::lock_guard lock(mutex);
        states.append(state);
    }
    void onMessage(const QString &text) override
    {
        std::lock_guard lock(mutex);
        messages.append(text);
    }
    void onOtherLogin(const QString &text) override
    {
        std::lock_guard lock(mutex);
        otherLogins.append(text);
    }
    QList<quint64> statesSeen()
    {
        std::lock_guard lock(mutex);
        return unsharedCopy(states);
    }
    QStringList messagesSeen()
    {
        std::lock_guard lock(mutex);
        return unsharedCopy(messages);
    }
    QStringList otherLoginsSeen()
    {
        std::lock_guard lock(mutex);
        return unsharedCopy(otherLogins);
    }
    bool saw(quint64 state)
    {
        std::lock_guard lock(mutex);
        return states.contains(state);
    }
    quint64 last()
    {
        std::lock_guard lock(mutex);
        return states.isEmpty() ? quint64(99) : states.last();
    }
    std::mutex mutex;
    QList<quint64> states;
    QStringList messages;
    QStringList otherLogins;
};
