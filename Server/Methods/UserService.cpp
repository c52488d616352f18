/*
 * Serves and edits the users' profiles on top of a UserStore, which holds all the user data; this
 * class keeps no copy. The constructor registers two handlers that capture this object, so the
 * destructor has to unregister them. Both handlers answer with accountJson(), which joins a user's
 * record with prices, texts and picture addresses from the server's config and files. An edit is
 * checked completely, written through updateProfile() and then read back, so the answer shows what
 * the store holds.
 */
#include "UserService.h"

#include "BodyValues.h"
#include "MessageService.h"
#include "ServerPictures.h"
#include "UploadedPictures.h"

#include <LumoraWire.h>
#include "Money.h"
#include <platform/Clock.h>

#include <QSet>

namespace lumora {

namespace {

namespace reply = wire::reply;

constexpr qint64 kFirstUid = 100001;
// A user's conversation id with the service (1000000 + uid) is read as a 32-bit number.
constexpr qint64 kLastUid = 2000000000;
// Compared with QString::size(), which counts UTF-16 units: an emoji outside the basic plane takes
// two, so ten of them fill a name.
constexpr int kNicknameMax = 20;

// Whether a name holds what is no part of one: control characters (a NUL cuts it short where it
// is read as C text, a line break splits log lines), line and paragraph separators, and the
// direction overrides that make it read as another text. A joiner inside an emoji stays.
bool hasControlCharacters(const QString &name)
{
    for (const QChar ch : name) {
        const auto category = ch.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            return true;
        // These directional marks belong to Unicode's general format category, so they are listed
        // by code. Refusing the whole category would also refuse the zero-width joiner U+200D,
        // which lies outside both ranges.
        const char16_t u = ch.unicode();
        if ((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069))
            return true;
    }
    return false;
}

// Members every request carries besides its own parameters.
const QSet<QString> kCommonKeys = {QStringLiteral("app_type"), QStringLiteral("app_localized"), QStringLiteral("token")};

} // namespace

UserService::UserService(LumoraServer &server, UserStore &store, qint64 serviceUid)
    : m_server(server), m_store(store), m_serviceUid(serviceUid)
{
    server.registerMethod(wire::method::kGetUserInfo, [this](const ServerRequest &r) { return getUserInfo(r); });
    server.registerMethod(wire::method::kSetUserInfo, [this](const ServerRequest &r) { return setUserInfo(r); });
}

UserService::~UserService()
{
    m_server.unregisterMethod(wire::method::kGetUserInfo);
    m_server.unregisterMethod(wire::method::kSetUserInfo);
}

std::optional<UserService::User> UserService::user(qint64 uid) const { return m_store.user(uid); }

std::optional<UserService::User> UserService::userWithPhone(const QString &phone) const
{
    return m_store.userWithPhone(phone);
}

std::optional<UserService::User> UserService::createUser(const QString &phone, const QString &country,
                                                         ServerTexts::Language language, qint64 uid)
{
    // Uid 0 passes on purpose, as the request for the next free id. The upper limit leaves room
    // for the conversation offset: 2000000000 + 1000000 is 2001000000, still below the 32-bit
    // signed maximum of 2147483647.
    if (phone.isEmpty() || uid < 0 || uid > kLastUid)
        return std::nullopt;
    User u;
    u.phone = phone;
    u.country = country;
    // A number ending in 1234 gives "用户1234" in Chinese; one shorter than four characters is used
    // whole.
    u.nickname = ServerTexts::text("用户%1", language).arg(phone.right(4));
    u.created = qint64(platform::Clock::now());
    u.uid = uid;
    // The two bounds are the range for an id the store picks itself. The caller must use the
    // returned record, as u still has uid 0 when no id was asked for.
    return m_store.addUser(u, kFirstUid, kLastUid);
}

bool UserService::updateProfile(qint64 uid, const ProfileChange &change)
{
    return m_store.updateProfile(uid, change);
}

bool UserService::setBalance(qint64 uid, qint64 cents)
{
    return m_store.setBalance(uid, cents);
}

QString UserService::pictureUrl(const QString &key) const
{
    // The address is turned back into a stored file as a test that the picture is there; without
    // the file the app gets an empty text and no dead address.
    const QString url = m_server.fileUrl(ServerPictures::fileName(key));
    return m_server.storedFileOfUrl(url) ? url : QString();
}

// The record keeps the stored file's name, and the full address is made anew at each call.
QString UserService::photoUrl(const User &u) const { return u.photo.isEmpty() ? QString() : m_server.fileUrl(u.photo); }

// Works from the record it is handed and does not read the store again, so a caller that has just
// changed the user must pass a fresh one. The balance goes out twice, as "balance" and as the
// seller's "overage", from one formatted text so that the two agree.
QJsonObject UserService::accountJson(const User &u, ServerTexts::Language language) const
{
    const QString balance = money::format(u.balanceCents);
    const QString price = money::format(m_server.config().calls.pricePerMinuteCents);
    const QJsonObject seller{
        {QStringLiteral("seller_id"), QStringLiteral("1")},
        {QStringLiteral("seller_name"), QStringLiteral("Lumora")},
        {QStringLiteral("overage"), balance},
        {QStringLiteral("lose_money_ratio"), QStringLiteral("0")},
        {QStringLiteral("keep_money_ratio"), QStringLiteral("0")},
        {QStringLiteral("lose_money"), QStringLiteral("0")},
        {QStringLiteral("keep_money"), QStringLiteral("0")},
        {QStringLiteral("show_money_type"), 1},
        {QStringLiteral("is_recharge"), 1},
        {QStringLiteral("keep_ratio"), QStringLiteral("0")},
        {QStringLiteral("lose_ratio"), QStringLiteral("0")},
        {QStringLiteral("brand_id"), QStringLiteral("1")},
        {QStringLiteral("brand_name"), QStringLiteral("Lumora")},
        {QStringLiteral("brand_logo"), pictureUrl(QStringLiteral("brand"))},
        {QStringLiteral("is_narf"), 0},
        {QStringLiteral("service_name"), ServerTexts::text("专属客服", language)},
        {QStringLiteral("service_phone"), m_server.config().servicePhone},
        {QStringLiteral("service_img"), pictureUrl(QStringLiteral("service"))},
        {QStringLiteral("service_id"), QString::number(m_serviceUid)},
        {QStringLiteral("service_gid"), QString::number(MessageService::chatIdForVisitor(u.uid))},
    };
    return QJsonObject{
        {QStringLiteral("user_id"), u.uid},
        {QStringLiteral("sex"), u.sex},
        {QStringLiteral("nickname"), u.nickname},
        {QStringLiteral("phone"), u.phone},
        {QStringLiteral("profile_photo"), photoUrl(u)},
        {QStringLiteral("balance"), balance},
        {QStringLiteral("fee_description"),
         ServerTexts::text("通话按分钟计费，每分钟%1元，不足1分钟按1分钟计算。余额用完后通话将自动挂断，请及时充值。", language)
             .arg(price)},
        {QStringLiteral("sellerInfo"), seller},
    };
}

ServerReply UserService::getUserInfo(const ServerRequest &request)
{
    const auto u = user(request.uid);
    if (!u)
        return ServerTexts::error(request, reply::kNotFound, "用户不存在");
    return ServerReply::ok(accountJson(*u, ServerTexts::languageOf(request)));
}

ServerReply UserService::setUserInfo(const ServerRequest &request)
{
    QStringList keys;
    // Sets aside the common members, so that what remains is the edit itself: {"token", "sex"}
    // leaves one key and passes, {"sex", "nickname"} leaves two and is refused. An unknown member
    // is refused too, whether alone or beside a valid one.
    for (auto it = request.body.begin(); it != request.body.end(); ++it)
        if (!kCommonKeys.contains(it.key()))
            keys.append(it.key());
    const QStringList editable = {QStringLiteral("profile_photo"), QStringLiteral("sex"), QStringLiteral("nickname")};
    if (keys.size() != 1 || !editable.contains(keys.first()))
        return ServerTexts::error(request, reply::kBadParameter, "请每次只修改一项资料");
    // Asked before the value is looked at, so a missing user is reported as not found. A write
    // that fails further down can then be answered as a server failure.
    if (!user(request.uid))
        return ServerTexts::error(request, reply::kNotFound, "用户不存在");
    ProfileChange change;
    const QString key = keys.first();
    const QJsonValue value = request.body.value(key);
    if (key == QLatin1String("nickname")) {
        if (!value.isString() || value.toString().isEmpty())
            return ServerTexts::error(request, reply::kBadParameter, "昵称不能为空");
        if (value.toString().size() > kNicknameMax)
            return ServerTexts::error(request, reply::kBadParameter, "昵称不能超过20个字");
        // A half of a surrogate pair (a JSON "\ud800" escape) is no character: stored, it would
        // come back as another text.
        if (!QStringView(value.toString()).isValidUtf16() || hasControlCharacters(value.toString()))
            return ServerTexts::error(request, reply::kBadParameter, "昵称含有无效字符");
        change.nickname = value.toString();
    } else if (key == QLatin1String("sex")) {
        // Only the exact texts "1" and "2" get past the comparison, so the toInt() below cannot
        // fail.
        const QString sex = BodyValues::text(value);
        if (sex != QLatin1String("1") && sex != QLatin1String("2"))
            return ServerTexts::error(request, reply::kBadParameter, "性别参数错误");
        change.sex = sex.toInt();
    } else {
        // The request's uid goes along so that a user cannot take another user's upload as a
        // photo. What is kept is the file name that comes back, not the address sent.
        const auto picture = value.isString() ? UploadedPictures::pictureOf(m_server, value.toString(), request.uid) : std::nullopt;
        if (!picture)
            return ServerTexts::error(request, reply::kBadParameter, "头像图片无效，请重新上传");
        change.photo = *picture;
    }
    if (!updateProfile(request.uid, change))
        return ServerTexts::error(request, reply::kServerFailure, "服务器繁忙，请稍后重试");
    // The account as it stands after the edit, balance included.
    const auto updated = user(request.uid);
    // The user can be gone between the write and this read, so the result is tested before it is
    // used.
    if (!updated)
        return ServerTexts::error(request, reply::kServerFailure, "服务器繁忙，请稍后重试");
    return ServerReply::ok(accountJson(*updated, ServerTexts::languageOf(request)), ServerTexts::text("已更新", request));
}

} // namespace lumora
