#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>

// Receives the outcome of each request with a ReqClient::Code: on the framework's thread, or,
// once the client has a reader (ReqClient::attachReader), on the reader's thread.
class ReqClientDelegate {
public:
    virtual ~ReqClientDelegate() = default;
    virtual void onResponce(quint64 reqId, quint64 code, const QString &data) = 0;
    // The same outcome with the reply text as the UTF-8 bytes that came: a delegate that reads
    // them as bytes takes them so, without their conversion to a QString and back. By default
    // it is handed on to onResponce.
    virtual void onResponseData(quint64 reqId, quint64 code, const QByteArray &utf8)
    {
        onResponce(reqId, code, QString::fromUtf8(utf8));
    }
};

// The request/response client: one connection of its own, requests on the request channel.
// Every request ends with exactly one onResponce unless it is cancelled. Destroyed on the
// reader's thread when it has one (or once that no longer reads).
class ReqClient {
public:
    // The transport's outcome of a request.
    enum Code : quint64 {
        Replied = 0,    // the reply text arrived
        Unreadable = 1, // the request could not be read (no method, or a body that is not a JSON object)
        TimedOut = 2,   // no reply came within the request time-out (ConfigApi::setRequestTimeoutMs)
    };

    ReqClient();
    ~ReqClient();
    ReqClient(const ReqClient &) = delete;
    ReqClient &operator=(const ReqClient &) = delete;

    void setDelegate(ReqClientDelegate *delegate);
    // The body is JSON text; empty means no parameters. Answers at once; any thread.
    void requestWithId(qint32 reqId, const QString &cmd, const QString &data);
    // The same with the body as UTF-8 bytes (no conversion from a QString).
    void requestWithData(qint32 reqId, const QString &cmd, const QByteArray &utf8);
    void cancel(qint32 reqId);
    // Connects now when not connected, so that the next request goes out without waiting.
    void keepAlive();

    // Replies read where they are used. From this call on, every outcome goes to the thread
    // that calls readResponses() (the reader: one thread, the one the outcomes are wanted on),
    // not to the framework's thread; while connected, the reader's thread takes the replies
    // from the connection itself, so a reply wakes it alone, not the framework's thread first
    // and then it. Returns a descriptor that is readable whenever there is something to take
    // (the same one for the client's life, across reconnections): the reader's event loop
    // watches it for reading and calls readResponses() then. The framework's thread keeps the
    // connection (time-outs, resends, reconnecting) and hands on to the reader what the reader
    // has not taken itself. Any thread; once (a later call returns the same descriptor). -1
    // when the descriptor cannot be made: the outcomes then stay on the framework's thread.
    int attachReader();
    // The reader's thread: takes what came and hands each outcome to the delegate, replies in
    // the order they came and other outcomes in the order they were decided. Awaiting a single
    // reply, it takes no more than the datagram that brings it: the descriptor stays readable
    // while more wait. Called again from within a delegate (a nested event loop), it goes on in
    // the same order.
    void readResponses();
    // Whether a request made now, on the calling thread, leaves with the others made while the
    // reader hands outcomes over: true on the reader's thread within readResponses() (in a
    // delegate). They go on the wire together, in as few datagrams as fit, when it has handed
    // everything over: the replies to a burst of requests, answered with new ones, wake the
    // server once, not once a request. Any thread.
    bool holdsRequests() const;

    class Impl;

private:
    std::unique_ptr<Impl> d;
};
