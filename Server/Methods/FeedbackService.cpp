#include "FeedbackService.h"

#include "BodyValues.h"
#include "ServerTexts.h"
#include "ServiceDatabase.h"
#include "UploadedPictures.h"

#include <LumoraWire.h>
#include <platform/Clock.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace lumora {

namespace reply = wire::reply;

FeedbackService::FeedbackService(LumoraServer &server, ServiceDatabase &db) : m_server(server), m_db(db)
{
    server.registerMethod(wire::method::kAddFeedback, [this](const ServerRequest &r) { return addFeedback(r); });
}

FeedbackService::~FeedbackService() { m_server.unregisterMethod(wire::method::kAddFeedback); }

QList<FeedbackService::Feedback> FeedbackService::feedbacks() const
{
    QList<Feedback> all;
    m_db.run("read feedback", [&](SQLite::Database &c) {
        SQLite::Statement s(c, "SELECT id, uid, type, note, pictures, created FROM feedback ORDER BY id");
        while (s.executeStep()) {
            Feedback f;
            f.id = s.getColumn(0).getInt64();
            f.uid = s.getColumn(1).getInt64();
            f.type = s.getColumn(2).getInt();
            f.note = ServiceDatabase::text(s.getColumn(3));
            for (const QJsonValue &name : QJsonDocument::fromJson(s.getColumn(4).getString().c_str()).array())
                f.pictures.append(m_server.fileUrl(name.toString()));
            f.time = s.getColumn(5).getInt64();
            all.append(f);
        }
    });
    return all;
}

ServerReply FeedbackService::addFeedback(const ServerRequest &request)
{
    const QString type = BodyValues::text(request.body.value(QStringLiteral("type"))).trimmed();
    static const QStringList kTypes = {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                       QStringLiteral("4")};
    if (!kTypes.contains(type))
        return ServerTexts::error(request, reply::kBadParameter, "请选择反馈类型");
    const QJsonValue note = request.body.value(QStringLiteral("note"));
    if (!note.isString() || note.toString().isEmpty())
        return ServerTexts::error(request, reply::kBadParameter, "请输入您的意见或建议");
    if (note.toString().size() > kNoteMax)
        return ServerTexts::error(request, reply::kBadParameter, "意见或建议不能超过2000字");
    QJsonArray pictures;
    const QJsonValue pic = request.body.value(QStringLiteral("pic"));
    if (!pic.isUndefined() && !(pic.isString() && pic.toString().isEmpty())) {
        if (!pic.isString())
            return ServerTexts::error(request, reply::kBadParameter, "图片地址无效");
        const QStringList urls = pic.toString().split(QLatin1Char(','));
        if (urls.size() > kPicturesMax)
            return ServerTexts::error(request, reply::kBadParameter, "最多上传10张图片");
        for (const QString &url : urls) {
            const auto name = UploadedPictures::pictureOf(m_server, url, request.uid);
            if (!name)
                return ServerTexts::error(request, reply::kBadParameter, "图片地址无效");
            pictures.append(*name);
        }
    }
    qint64 id = 0;
    const bool ok = m_db.run("store feedback", [&](SQLite::Database &c) {
        SQLite::Statement s(c, "INSERT INTO feedback (uid, type, note, pictures, created) VALUES (?, ?, ?, ?, ?)");
        ServiceDatabase::bindAll(s, request.uid, type.toLongLong(), note.toString(),
                                 QString::fromUtf8(QJsonDocument(pictures).toJson(QJsonDocument::Compact)),
                                 qint64(platform::Clock::now()));
        s.exec();
        id = c.getLastInsertRowid();
    });
    if (!ok)
        return ServerTexts::error(request, reply::kServerFailure, "服务器繁忙，请稍后重试");
    return ServerReply::ok(QJsonObject{{QStringLiteral("feedback_id"), id}}, ServerTexts::text("感谢您的反馈", request));
}

} // namespace lumora
