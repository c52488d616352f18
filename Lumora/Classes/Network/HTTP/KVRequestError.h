#pragma once

#include <QByteArray>
#include <QString>

// Why a request ended without success. A null error (code None) means there was none.
struct KVRequestError {
    enum Code : qint64 {
        None = 0,
        Cancelled,    // stopped before it ended
        TimedOut,     // nothing moved for the request's time-out
        Transport,    // refused, reset or cut-off connection, refused certificate, bad redirect
        HTTPStatus,   // an answer outside 2xx (for a resumed download: not 206 or 200)
        BadResponse,  // a body the response serialiser cannot read, or shorter than announced
        File,         // the download could not be written or moved into place
        BadRequest,   // no URL, an unsafe file name, an unreadable upload, a refused address
        TooLarge,     // a download larger than its request allows
    };

    Code code = None;
    int httpStatus = 0;  // the answer's status, when there was one
    QString message;     // for logs and developers; screens show their own texts
    // For a download cut off after part of its body: the record from which it resumes.
    QByteArray resumeData;

    bool isNull() const { return code == None; }

    static KVRequestError make(Code code, const QString &message, int httpStatus = 0)
    {
        KVRequestError error;
        error.code = code;
        error.message = message;
        error.httpStatus = httpStatus;
        return error;
    }
};
