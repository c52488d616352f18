/*
 * Checks a feedback form field by field, stores it and hands the stored ones back. The first field
 * that fails ends the request with nothing stored. Pictures arrive as addresses, are kept as file
 * names and become addresses again in feedbacks().
 */
#include "FeedbackService.h"

#include "BodyValues.h"
#include "ServerTexts.h"
#include "UploadedPictures.h"

#include <LumoraWire.h>
#include <platform/Clock.h>


namespace lumora {

namespace reply = wire::reply;

FeedbackService::FeedbackService(LumoraServer &server, FeedbackStore &store) : m_server(server), m_store(store)
{
    server.registerMethod(wire::method::kAddFeedback, [this](const ServerRequest &r) { return addFeedback(r); });
}

FeedbackService::~FeedbackService() { m_server.unregisterMethod(wire::method::kAddFeedback); }

QList<FeedbackService::Feedback> FeedbackService::feedbacks() const
{
    QList<Feedback> all;
    for (const FeedbackRecord &stored : m_store.feedbacks()) {
        // The values follow the order of Feedback's fields; id, uid and time share a type, so
        // swapping them there would still compile.
        Feedback f{stored.id, stored.uid, stored.type, stored.note, {}, stored.time};
        for (const QString &name : stored.pictures)
            f.pictures.append(m_server.fileUrl(name));
        all.append(f);
    }
    return all;
}

ServerReply FeedbackService::addFeedback(const ServerRequest &request)
{
    const QString type = BodyValues::text(request.body.value(QStringLiteral("type"))).trimmed();
    static const QStringList kTypes = {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                       QStringLiteral("4")};
    // Only these exact texts pass, so "01" or "5" is refused and the later toInt() cannot fail.
    if (!kTypes.contains(type))
        return ServerTexts::error(request, reply::kBadParameter, "请选择反馈类型");
    const QJsonValue note = request.body.value(QStringLiteral("note"));
    // Unlike the type, the note is not trimmed: white space alone is accepted and kept.
    if (!note.isString() || note.toString().isEmpty())
        return ServerTexts::error(request, reply::kBadParameter, "请输入您的意见或建议");
    if (note.toString().size() > kNoteMax)
        return ServerTexts::error(request, reply::kBadParameter, "意见或建议不能超过2000字");
    QStringList pictures; // file names
    const QJsonValue pic = request.body.value(QStringLiteral("pic"));
    // A missing "pic" or an empty text means no pictures; a JSON null is neither and is refused.
    if (!pic.isUndefined() && !(pic.isString() && pic.toString().isEmpty())) {
        if (!pic.isString())
            return ServerTexts::error(request, reply::kBadParameter, "图片地址无效");
        // Empty parts are kept and count towards the limit: "a,,b" makes three.
        const QStringList urls = pic.toString().split(QLatin1Char(','));
        if (urls.size() > kPicturesMax)
            return ServerTexts::error(request, reply::kBadParameter, "最多上传10张图片");
        for (const QString &url : urls) {
            // The caller's uid goes along because only their own uploads may be attached. One
            // address without a match refuses the whole form.
            const auto name = UploadedPictures::pictureOf(m_server, url, request.uid);
            if (!name)
                return ServerTexts::error(request, reply::kBadParameter, "图片地址无效");
            pictures.append(*name);
        }
    }
    FeedbackRecord f;
    f.uid = request.uid;
    f.type = type.toInt();
    f.note = note.toString();
    f.pictures = pictures;
    f.time = qint64(platform::Clock::now());
    const std::optional<qint64> id = m_store.addFeedback(f);
    if (!id)
        return ServerTexts::error(request, reply::kServerFailure, "服务器繁忙，请稍后重试");
    return ServerReply::ok(QJsonObject{{QStringLiteral("feedback_id"), *id}}, ServerTexts::text("感谢您的反馈", request));
}

} // namespace lumora
