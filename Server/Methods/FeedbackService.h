#pragma once

#include "LumoraServer.h"
#include "ServiceStores.h"

#include <QList>
#include <QStringList>

namespace lumora {

// The feedback form's method (what is sent kept in a FeedbackStore):
//   user.user.addFeedback  {"type": "0".."4", "note": 1 to 2000 UTF-16 units, "pic" (optional):
//                          up to 10 addresses, joined with ",", of pictures the caller uploaded
//                          to this server} -> {"feedback_id": number}; anything else: 1001
class FeedbackService {
public:
    static constexpr int kNoteMax = 2000;
    static constexpr int kPicturesMax = 10;

    struct Feedback {
        qint64 id = 0;
        qint64 uid = 0;
        int type = 0;
        QString note;
        QStringList pictures; // addresses, in the order sent
        qint64 time = 0;      // seconds since 1970
    };

    // The store stays the caller's.
    FeedbackService(LumoraServer &server, FeedbackStore &store);
    ~FeedbackService();
    FeedbackService(const FeedbackService &) = delete;
    FeedbackService &operator=(const FeedbackService &) = delete;

    QList<Feedback> feedbacks() const; // in the order received

private:
    ServerReply addFeedback(const ServerRequest &request);

    LumoraServer &m_server;
    FeedbackStore &m_store;
};

} // namespace lumora
