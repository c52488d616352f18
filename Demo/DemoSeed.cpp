/*
 * Fills a local server with a demo user and what surrounds it: balance, interpreters, calls, chat
 * history, files, pictures, notices and past records. seed() runs the steps in a fixed order,
 * since later ones read what earlier ones wrote, above all the user's uid. Steps that add to the
 * user's data first take a mark in the store, so a later run does not add them twice. Files are
 * stored under the digest of their bytes, and chat messages carry the address that results.
 */
#include "DemoSeed.h"

#include "CallService.h"
#include "ComplaintService.h"
#include "PayService.h"
#include "ServerMethods.h"
#include "WebPagesService.h"
#include "DemoFiles.h"
#include "DemoPastRecords.h"
#include "MessageService.h"
#include "ServerPictures.h"
#include "StoreFactory.h"
#include "UserService.h"

#include <platform/AudioPlayer.h>
#include <platform/Clock.h>
#include <platform/DispatchQueue.h>
#include <platform/ui/AnimatedImage.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>

#include <cmath>

namespace lumora {

namespace {

Q_LOGGING_CATEGORY(lcDemo, "lumora.demo.seed")

constexpr qint64 kDemoBalanceCents = 2550;
constexpr int kDemoCalls = 55; // pages of 20: two full ones and a third
// Times in this code are whole seconds since the epoch, so these units can be added and subtracted
// directly.
constexpr qint64 kMinute = 60;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

// A text with its colour, the shape of the notices' template values and link titles. The colour
// string is passed on as it stands, in whatever form the caller writes it.
QJsonObject value(const QString &text, const QString &colour)
{
    return QJsonObject{{QStringLiteral("text"), text}, {QStringLiteral("color"), colour}};
}

// The target of a notice's link. key1 carries a web page's address and is left out when empty, as
// for links to the app's own screens.
QJsonObject route(const QString &page, const QString &title, const QString &colour, const QString &key1 = QString())
{
    QJsonObject r{{QStringLiteral("page"), page}, {QStringLiteral("link_title"), value(title, colour)}};
    if (!key1.isEmpty())
        r.insert(QStringLiteral("key1"), key1);
    return r;
}

QJsonObject text(const QString &t) { return QJsonObject{{QStringLiteral("type"), QStringLiteral("0")}, {QStringLiteral("content"), t}}; }

// Uses the platform clock's time zone, so times written into notices follow that clock and not the
// host's setting.
QString localTime(qint64 seconds, const QString &format)
{
    return QDateTime::fromSecsSinceEpoch(seconds, platform::Clock::timeZone()).toString(format);
}

// A notice's category: its number, its shown name and the key of its icon picture.
struct Group {
    int type;
    const char *name;
    const char *icon;
};
const Group kSystem{1, "系统通知", "icon/system"};
const Group kOrders{2, "订单通知", "icon/order"};
const Group kActivities{3, "活动通知", "icon/activity"};

} // namespace

// Holds references to the server and its services, so these must outlive the seed. The stores are
// made once here and shared by the steps.
DemoSeed::DemoSeed(LumoraServer &server, ServerMethods &methods, DemoSettings settings)
    : m_server(server), m_methods(methods), m_users(methods.users()), m_calls(methods.calls()),
      m_messages(methods.messages()), m_stores(server.storage().makeServiceStores()), m_settings(std::move(settings))
{
}

qint64 DemoSeed::demoUid() const { return m_demoUid; }

// True means the caller should do its step now. The mark is taken before the step writes, so an
// entry the step leaves out is not filled in by the next run. The name is part of the stored mark:
// renaming one makes its step run again over data that already has it.
bool DemoSeed::markOnce(qint64 uid, const char *what)
{
    return m_stores.demoMarks->markOnce(uid, QString::fromLatin1(what));
}

// Empty when the picture cannot be published; callers that build a picture message test for it.
QString DemoSeed::pictureUrl(const QString &key) const
{
    const QString name = ServerPictures::publish(m_server, key);
    return name.isEmpty() ? QString() : m_server.fileUrl(name);
}

QString DemoSeed::demoPageUrl() const { return m_server.httpBase() + QLatin1String(WebPagesService::kActivityPath); }

// The same bytes always get the same name. The answer voice relies on this: it is stored here,
// while the customer service's role works out the address by itself with this function.
QString DemoSeed::storedName(const QByteArray &bytes, const QString &extension)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()) + QLatin1Char('.') + extension;
}

// Duration and size are sent as strings, like the other numbers in a chat content. The seeded
// voices and the customer service's live answer both use this shape.
QJsonObject DemoSeed::voiceContent(const DemoVoice &voice, const QString &url)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("5")},
                       {QStringLiteral("url"), url},
                       {QStringLiteral("duration"), QString::number(voice.seconds)},
                       {QStringLiteral("size"), QString::number(voice.bytes.size())}};
}

// False only when the user cannot be made or the session file cannot be written; a single picture,
// voice or file that fails is left out and the rest goes on.
bool DemoSeed::seed()
{
    for (const char *key : {"service", "brand", "icon/system", "icon/order", "icon/activity", "banner/1", "banner/2"})
        ServerPictures::publish(m_server, QString::fromLatin1(key));
    // Everything below needs the uid that this sets.
    if (!seedUser())
        return false;
    // The calls pick from the interpreters, and the complaints further down need the finished
    // calls, so these steps keep their order.
    seedInterpreters();
    seedCalls();
    seedHistory();
    // The files come before the voices, which end the history.
    seedFiles();
    seedMedia();
    seedLocation();
    seedVoices();
    seedAnswerVoice();
    seedNotices();
    const qint64 uid = demoUid();
    if (markOnce(uid, "recharges"))
        addDemoRecharges(m_methods, uid);
    // A mark of its own, so recharges and complaints are each added once, whatever the other did.
    if (markOnce(uid, "complaints"))
        addDemoComplaints(m_methods, uid);
    // Without a path no session is made, and that counts as success.
    return m_settings.sessionFile.isEmpty() || writeSessionFile();
}

// Takes no mark, so it runs at each seed; the name comes from the bytes, so an unchanged voice
// keeps its address.
void DemoSeed::seedAnswerVoice()
{
    // Stored with the data, so that the customer service, a client of the server, answers a
    // voice with its address.
    const std::optional<DemoVoice> voice = answerVoice();
    if (voice && !m_server.addServerFile(storedName(voice->bytes, QStringLiteral("aac")), voice->bytes))
        qCWarning(lcDemo) << "the service's answer voice could not be stored";
}

void DemoSeed::seedNotices()
{
    const qint64 uid = demoUid();
    if (!markOnce(uid, "notices"))
        return;
    // Sent now, they wait for the user's next sign-in, where the app hears them as pushes.
    const qint64 now = qint64(platform::Clock::now());
    for (const QJsonObject &notice : firstSignInNotices(now))
        m_messages.sendNotice(uid, notice);
    // Sent after the others, with the current time, so it is the newest notice of the user.
    m_messages.sendNotice(uid, laterNotice(now));
}

bool DemoSeed::seedUser()
{
    // A user already known by the phone number keeps its profile and balance; they are written
    // only when the user is new.
    auto user = m_users.userWithPhone(m_settings.phone);
    if (!user) {
        user = m_users.createUser(m_settings.phone, QStringLiteral("CN"), ServerTexts::Language::Chinese);
        if (!user) {
            qCWarning(lcDemo) << "cannot create the demo user";
            return false;
        }
        const ProfileChange profile{QStringLiteral("演示用户"), 2, ServerPictures::publish(m_server, QStringLiteral("avatar/1"))};
        // A failure here is only logged: the user exists, and the other steps can work with it.
        if (!m_users.updateProfile(user->uid, profile) || !m_users.setBalance(user->uid, kDemoBalanceCents))
            qCWarning(lcDemo) << "cannot write the demo user's profile and balance";
    }
    m_demoUid = user->uid;
    return true;
}

void DemoSeed::seedInterpreters()
{
    // Interpreters belong to the server and not to one user, so an existing list is the sign to
    // stop, instead of a mark.
    if (!m_calls.interpreters().isEmpty())
        return;
    const char *names[] = {"王雅琳", "李明轩", "ศศิธร", "陈佳怡", "ณัฐพล", "张思远"};
    // The six names take the pictures avatar/10 to avatar/15.
    int n = 10;
    for (const char *name : names)
        m_calls.addInterpreter(QString::fromUtf8(name), ServerPictures::publish(m_server, QStringLiteral("avatar/%1").arg(n++)));
}

void DemoSeed::seedCalls()
{
    const qint64 uid = demoUid();
    const QList<CallService::Interpreter> interpreters = m_calls.interpreters();
    // The order of the two tests counts: with no interpreters the mark is not taken, and a later
    // run can still add the calls.
    if (interpreters.isEmpty() || !markOnce(uid, "calls"))
        return;
    const qint64 now = qint64(platform::Clock::now());
    const qint64 price = m_calls.settings().pricePerMinuteCents;
    for (int i = 0; i < kDemoCalls; ++i) {
        CallService::CallRecord r;
        r.uid = uid;
        // Goes round the list, so the calls are shared out evenly: with six interpreters, call 6
        // is with the first one again.
        r.interpreterId = interpreters.at(i % interpreters.size()).id;
        // From three hours ago back over about four months, at varied times of day.
        r.createTime = now - 3 * kHour - i * 2 * kDay - (i * 7919) % (10 * kHour);
        // Between 35 and 1534 seconds, the same in each run: call 0 lasts 35, call 1 298 and call
        // 6 113.
        r.durationSeconds = 35 + (i * 263) % 1500;
        // A started minute counts in full: 35 seconds make 1 minute, 60 also 1, and 298 make 5.
        r.chargeCents = (r.durationSeconds + 59) / 60 * price;
        m_calls.addRecord(r);
    }
}

void DemoSeed::seedHistory()
{
    const qint64 uid = demoUid();
    if (!markOnce(uid, "history"))
        return;
    const qint64 now = qint64(platform::Clock::now());
    struct Line {
        // Seconds before now, so a smaller number is later: "- 40" is a reply forty seconds after
        // the question.
        qint64 ago;
        bool fromUser;
        const char *text;
    };
    // Oldest first, in three conversations; a new line must keep this order to fit the chat.
    const Line lines[] = {
        {9 * kDay + 3 * kHour, true, "你好，请问怎么呼叫泰语翻译？"},
        {9 * kDay + 3 * kHour - 40, false, "您好！在首页点击绿色的“呼叫真人翻译”按钮即可，系统会为您接通在线的中泰翻译员。"},
        {9 * kDay + 3 * kHour - 100, true, "好的，通话怎么收费？"},
        {9 * kDay + 3 * kHour - 150, false, "通话按分钟计费，不足1分钟按1分钟计算，具体价格可在“我的”页面查看费用说明。"},
        {9 * kDay + 3 * kHour - 200, true, "明白了，谢谢！"},
        {9 * kDay + 3 * kHour - 230, false, "不客气，祝您使用愉快！"},
        {5 * kDay + 6 * kHour, true, "我昨天的通话记录在哪里看？"},
        {5 * kDay + 6 * kHour - 60, false, "首页下方的列表就是您的通话记录，点击任意一条可以查看翻译员的详细信息。"},
        {5 * kDay + 6 * kHour - 120, true, "找到了。翻译员说话很清楚，服务很好。"},
        {5 * kDay + 6 * kHour - 180, false, "感谢您的认可！我们会把您的好评转达给翻译员。"},
        {2 * kDay + 2 * kHour, true, "明天要去曼谷谈生意，晚上也能呼叫翻译吗？"},
        {2 * kDay + 2 * kHour - 45, false, "可以的，我们的翻译员全天候在线，晚上同样可以随时呼叫。"},
        {2 * kDay + 2 * kHour - 90, true, "余额不多了，怎么充值？"},
        {2 * kDay + 2 * kHour - 150, false, "在“我的”页面点击余额旁边的“充值”，选择金额后即可完成支付。"},
        {2 * kDay + 2 * kHour - 200, false, "另外，本月有充值赠送活动，详情请留意消息通知。"},
        {1 * kDay + 30 * kMinute, true, "收到，谢谢提醒。"},
        {1 * kDay + 20 * kMinute, false, "不客气，如有其他问题随时联系我们。"},
    };
    // The last argument is true for the rest of the history and false for the service's voices,
    // which stay unheard.
    for (const Line &line : lines)
        m_messages.addHistory(uid, line.fromUser, text(QString::fromUtf8(line.text)), now - line.ago, true);
    const QString banner = pictureUrl(QStringLiteral("banner/1"));
    // Ten minutes after the last line above, so the picture ends this part of the chat. Without an
    // address the message is left out.
    if (!banner.isEmpty())
        m_messages.addHistory(uid, false,
                              QJsonObject{{QStringLiteral("type"), QStringLiteral("3")},
                                          {QStringLiteral("url"), banner},
                                          {QStringLiteral("width"), QStringLiteral("670")},
                                          {QStringLiteral("height"), QStringLiteral("290")}},
                              now - kDay - 10 * kMinute, true);
}

QList<DemoSeed::DemoVoice> DemoSeed::demoVoices() { return builtInVoices(false); }

std::optional<DemoSeed::DemoVoice> DemoSeed::answerVoice()
{
    // The first entry marked as an answer is used, and further ones are ignored. The list is read
    // and decoded anew at each call, so a caller should keep the result.
    const QList<DemoVoice> voices = builtInVoices(true);
    if (voices.isEmpty())
        return std::nullopt;
    return voices.first();
}

// The flag splits one list in two: entries marked "answer" are for the service's live replies, the
// others for the seeded chat. An entry that cannot be opened or decoded is skipped with a warning,
// and the others keep their order.
QList<DemoSeed::DemoVoice> DemoSeed::builtInVoices(bool answer)
{
    // Built into the demo from Demo/DemoVoices, where scripts/make-demo-voices makes them
    // from the transcripts beside them (the same list scripts/run registers with the app's
    // speech engine).
    QList<DemoVoice> out;
    QFile manifest(QStringLiteral(":/demo-voices/voices.json"));
    if (!manifest.open(QIODevice::ReadOnly)) {
        qCWarning(lcDemo) << "the demo voices' list is missing";
        return out;
    }
    const QJsonArray voices = QJsonDocument::fromJson(manifest.readAll()).object().value(QStringLiteral("voices")).toArray();
    for (const QJsonValue &v : voices) {
        // An entry without the field reads as false and so belongs to the chat.
        if (v.toObject().value(QStringLiteral("answer")).toBool() != answer)
            continue;
        // The resources lie side by side, so only the last part of the path is used: "a/b.aac"
        // opens ":/demo-voices/b.aac".
        const QString name = QFileInfo(v.toObject().value(QStringLiteral("file")).toString()).fileName();
        QFile file(QStringLiteral(":/demo-voices/") + name);
        DemoVoice voice{v.toObject().value(QStringLiteral("text")).toString(), {}, 0};
        // An empty name is tested first, as the path would otherwise be the folder's own.
        if (name.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            qCWarning(lcDemo).noquote() << "the demo voice" << name << "is missing";
            continue;
        }
        voice.bytes = file.readAll();
        QString why;
        // Decoding serves twice: it rejects data the player could not play, and it gives the
        // length.
        const auto decoded = platform::AudioPlayer::withData(voice.bytes, &why);
        if (!decoded) {
            qCWarning(lcDemo).noquote() << "the demo voice" << name << "cannot be read:" << why;
            continue;
        }
        // Whole seconds, as the recorder counts a voice (a started second counts).
        voice.seconds = qMax(1, int(std::ceil(decoded->duration() - 0.05)));
        out.append(voice);
    }
    return out;
}

void DemoSeed::seedVoices()
{
    const qint64 uid = demoUid();
    if (!markOnce(uid, "voices"))
        return;
    // The user asks, the service answers in a run of voices, unheard: each offers "转文字".
    const qint64 now = qint64(platform::Clock::now());
    // The question stands at this time and each voice follows 20 seconds after the one before.
    qint64 time = now - 30 * kMinute;
    m_messages.addHistory(uid, true, text(QStringLiteral("可以用语音回复我吗？")), time, true);
    for (const DemoVoice &voice : demoVoices()) {
        const QString name = storedName(voice.bytes, QStringLiteral("aac"));
        if (!m_server.addServerFile(name, voice.bytes)) {
            qCWarning(lcDemo) << "a demo voice could not be stored";
            continue;
        }
        // Moved on only once the voice is stored, so a skipped one leaves no gap.
        time += 20;
        m_messages.addHistory(uid, false, voiceContent(voice, m_server.fileUrl(name)), time, false);
    }
}

void DemoSeed::seedFiles()
{
    const qint64 uid = demoUid();
    if (!markOnce(uid, "files"))
        return;
    // The service sends the files it speaks of: each stored under its digest, shown by its name.
    // Before the media (45 minutes ago), the location (40) and the voices (30): the history
    // reads in order of time.
    qint64 time = qint64(platform::Clock::now()) - 50 * kMinute;
    m_messages.addHistory(uid, false, text(QStringLiteral("这是您要的资料，请查收。")), time, true);
    for (const DemoFile &file : demoFiles()) {
        // The stored name keeps only the digest and the extension after the last dot; the name the
        // user sees travels in the message's "filename".
        const QString stored = QString::fromLatin1(QCryptographicHash::hash(file.bytes, QCryptographicHash::Md5).toHex())
                               + QLatin1Char('.') + QFileInfo(file.name).suffix();
        if (!m_server.addServerFile(stored, file.bytes)) {
            qCWarning(lcDemo).noquote() << "the demo file" << file.name << "could not be stored";
            continue;
        }
        time += 15;
        m_messages.addHistory(uid, false,
                              QJsonObject{{QStringLiteral("type"), QStringLiteral("6")},
                                          {QStringLiteral("url"), m_server.fileUrl(stored)},
                                          {QStringLiteral("filename"), file.name},
                                          {QStringLiteral("size"), QString::number(file.bytes.size())}},
                              time, true);
    }
}

namespace {

// The split content that carries a picture's or clip's pixel size, as the app sends it.
QString demoMediaSizeContent(int width, int height)
{
    // Two pieces of JSON, width before height, each closed by the same separator, the last one
    // too: 4000 by 3000 gives "4000" in the first piece and "3000" in the second.
    auto part = [](int value) {
        const QJsonObject o{{QStringLiteral("type"), QStringLiteral("3")}, {QStringLiteral("msg"), QString::number(value)}};
        return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) + QStringLiteral(".^|");
    };
    return part(width) + part(height);
}

// A large photo-like picture of our own: a sky, hills and a sun, with fine stripes that show
// whether the full-size picture is on screen when zoomed in.
QByteArray demoLargePicture(const QSize &size)
{
    // No alpha channel, as JPEG has none; the sky fills every pixel first, so no uninitialised
    // memory shows.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(0x7f, 0xc8, 0xf0));
    sky.setColorAt(1, QColor(0xf3, 0xe6, 0xc8));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xc8, 0x4a));
    // Centre and radius are shares of the picture's size, and the radius uses the height both
    // ways, so the sun stays round in any format.
    p.drawEllipse(QPointF(size.width() * 0.75, size.height() * 0.25), size.height() * 0.09, size.height() * 0.09);
    const QColor hills[] = {QColor(0x4e, 0x9a, 0x5c), QColor(0x3b, 0x7d, 0x48), QColor(0x2c, 0x61, 0x37)};
    for (int i = 0; i < 3; ++i) {
        QPainterPath path;
        // Each hill starts lower and is darker than the last, and covers it: at a height of 3000
        // the base lines are at 1650, 2010 and 2370.
        const double base = size.height() * (0.55 + 0.12 * i);
        path.moveTo(0, size.height());
        // The step is a whole-number division, so the width must be at least 40 or x would not
        // move on. A width of 4000 gives steps of 100 and 41 points along the ridge.
        for (int x = 0; x <= size.width(); x += size.width() / 40)
            path.lineTo(x, base + std::sin(x / double(size.width()) * 6.28 * (i + 1) + i) * size.height() * 0.05);
        // Runs down to the bottom right corner, so the shape closes along the lower edge and is
        // filled as a solid hill.
        path.lineTo(size.width(), size.height());
        p.setBrush(hills[i]);
        p.drawPath(path);
    }
    p.setPen(QPen(QColor(255, 255, 255, 160), 1));
    // Fifty lines one pixel thick with three pixels between them, in real pixels and not scaled to
    // the size: a reduced copy blurs them into one another.
    for (int y = 40; y < 240; y += 4)
        p.drawLine(40, y, 440, y);
    // Painting is finished before the image is encoded.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// An animated picture of our own: a ring of dots turning, twelve frames.
QByteArray demoAnimatedPicture()
{
    QList<QImage> frames;
    QList<double> delays;
    for (int f = 0; f < 12; ++f) {
        QImage frame(240, 240, QImage::Format_ARGB32);
        frame.fill(QColor(0x1e, 0x6e, 0x8c));
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 12; ++i) {
            // Twelve dots 30 degrees apart. Each frame moves all of them on by one place, so the
            // frame after the last would equal the first and the loop shows no jump.
            const double angle = (i + f) * 3.14159265 / 6;
            // The opacity rises along the ring from 40 at dot 0 to 255 at dot 11, which looks like
            // a bright dot with a fading tail.
            p.setBrush(QColor(255, 255, 255, 40 + 215 * i / 11));
            p.drawEllipse(QPointF(120 + 80 * std::cos(angle), 120 + 80 * std::sin(angle)), 12, 12);
        }
        p.end();
        frames << frame;
        // Twelve frames of 0.08 seconds make a turn of just under one second.
        delays << 0.08;
    }
    const auto animated = platform::AnimatedImage::animatedImageWithFrames(frames, delays, 0);
    // An animation that cannot be made gives empty bytes, which seedMedia() skips with a warning.
    return animated ? animated->gifData() : QByteArray();
}

} // namespace

QList<DemoSeed::DemoMedia> DemoSeed::demoMedia()
{
    // The address is known only once the bytes are stored, so each entry carries a function that
    // completes the content later. It captures by value, because it is called after this method
    // has returned.
    auto sized = [](const char *type, QSize size, qint64 bytes, int seconds) {
        return [=](const QString &url) {
            QJsonObject content{{QStringLiteral("type"), QLatin1String(type)},
                                {QStringLiteral("url"), url},
                                {QStringLiteral("content"), demoMediaSizeContent(size.width(), size.height())},
                                {QStringLiteral("width"), QString::number(size.width())},
                                {QStringLiteral("height"), QString::number(size.height())},
                                {QStringLiteral("size"), QString::number(bytes)}};
            // Pictures pass 0 and get no duration; only the clip has one.
            if (seconds > 0)
                content.insert(QStringLiteral("duration"), QString::number(seconds));
            return content;
        };
    };
    QList<DemoMedia> media;
    const QSize large(4000, 3000);
    const QByteArray photo = demoLargePicture(large);
    media.append({photo, QStringLiteral("jpg"), sized("3", large, photo.size(), 0)});
    const QByteArray gif = demoAnimatedPicture();
    media.append({gif, QStringLiteral("gif"), sized("3", QSize(240, 240), gif.size(), 0)});
    QFile clipFile(QStringLiteral(":/demo-media/clip.mp4"));
    // A missing clip gives empty bytes and stays in the list for the caller to skip.
    const QByteArray clip = clipFile.open(QIODevice::ReadOnly) ? clipFile.readAll() : QByteArray();
    // Size and length are written by hand and not read from the clip, so they must be changed with
    // it.
    media.append({clip, QStringLiteral("mp4"), sized("8", QSize(320, 240), clip.size(), 4)});
    return media;
}

void DemoSeed::seedMedia()
{
    const qint64 uid = demoUid();
    if (!markOnce(uid, "media"))
        return;
    // The service sends a large picture, an animated picture and a clip the browser pages through.
    const qint64 now = qint64(platform::Clock::now());
    // Before the voices, which close the chat.
    qint64 time = now - 45 * kMinute;
    m_messages.addHistory(uid, true, text(QStringLiteral("有没有曼谷的照片和视频？")), time, true);
    for (const DemoMedia &media : demoMedia()) {
        const QString name = QString::fromLatin1(QCryptographicHash::hash(media.bytes, QCryptographicHash::Md5).toHex()) +
                             QLatin1Char('.') + media.extension;
        // Empty bytes mean that the item could not be made, and they are tested before anything is
        // stored.
        if (media.bytes.isEmpty() || !m_server.addServerFile(name, media.bytes)) {
            qCWarning(lcDemo) << "a demo media file could not be stored";
            continue;
        }
        // The time moves on inside the call, so only stored items take a step. Three of them end
        // 44 minutes ago, ahead of the location.
        m_messages.addHistory(uid, false, media.content(m_server.fileUrl(name)), time += 20, true);
    }
}

void DemoSeed::seedLocation()
{
    const qint64 uid = demoUid();
    if (!markOnce(uid, "location"))
        return;
    // The service shares where its office is: a location message (bd09ll), which opens on the
    // hand-off screen.
    const qint64 now = qint64(platform::Clock::now());
    m_messages.addHistory(uid, true, text(QStringLiteral("你们的服务中心在哪里？")), now - 40 * kMinute, true);
    // "content" holds the place's name and "filename" its address; the coordinates are strings,
    // like the other numbers of a chat content.
    m_messages.addHistory(uid, false,
                          QJsonObject{{QStringLiteral("type"), QStringLiteral("4")},
                                      {QStringLiteral("content"), QStringLiteral("天安门")},
                                      {QStringLiteral("filename"), QStringLiteral("北京市东城区东长安街")},
                                      {QStringLiteral("latitude"), QStringLiteral("39.915119")},
                                      {QStringLiteral("longitude"), QStringLiteral("116.403963")}},
                          now - 40 * kMinute + 30, true);
}

// Each run makes a new session for the user and replaces the file, which holds the account's JSON
// with the session id added.
bool DemoSeed::writeSessionFile()
{
    const auto user = m_users.user(demoUid());
    if (!user)
        return false;
    QJsonObject account = m_users.accountJson(*user, ServerTexts::Language::Chinese);
    account.insert(QStringLiteral("session_id"), m_server.createSession(user->uid));
    const QString path = m_settings.sessionFile;
    // The result is not looked at: if the folder cannot be made, opening the file below fails and
    // reports it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Writes to a temporary file that takes the final name at commit(), so a reader never finds
    // half a file, and a failed write leaves the earlier one in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcDemo).noquote() << "cannot write the demo session file" << path;
        return false;
    }
    // The session id stands for a sign-in, so access is narrowed to the owner before any of it is
    // written.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray json = QJsonDocument(account).toJson(QJsonDocument::Compact);
    // A short write returns before commit(), and the temporary file is then discarded.
    if (file.write(json) != json.size() || !file.commit()) {
        qCWarning(lcDemo).noquote() << "cannot write the demo session file" << path;
        return false;
    }
    return true;
}

// The list runs from oldest to newest, nine days to ten minutes ago, and seedNotices() sends it in
// that order. Between them the notices use several templates, with and without a link, so each
// form has an example; a new one belongs at its place in time.
QList<QJsonObject> DemoSeed::firstSignInNotices(qint64 now) const
{
    const QString page = demoPageUrl();
    const QString banner1 = pictureUrl(QStringLiteral("banner/1"));
    const QString banner2 = pictureUrl(QStringLiteral("banner/2"));
    // Wraps a template's values in the fields all notices share. It looks up the group's icon
    // address each time, and that stays empty if the icon cannot be published.
    auto notice = [&](const Group &group, const char *tplId, qint64 time, QJsonObject data, const QJsonObject &link) {
        // The title is what the conversation list shows of the notice: the headline, which a
        // picture card (template 2) has in its second value, its first being the picture's address.
        const QString titleKey = qstrcmp(tplId, "2") == 0 ? QStringLiteral("key_2") : QStringLiteral("key_1");
        QJsonObject content{{QStringLiteral("tpl_id"), QString::fromLatin1(tplId)},
                            {QStringLiteral("title"), data.value(titleKey).toObject().value(QStringLiteral("text"))},
                            {QStringLiteral("msg_type"), group.type},
                            {QStringLiteral("time"), time},
                            {QStringLiteral("msg_type_name"), QString::fromUtf8(group.name)},
                            {QStringLiteral("msg_type_ico"), pictureUrl(QString::fromLatin1(group.icon))},
                            {QStringLiteral("tpl_data"), data}};
        // A notice without a link has no "link_data" field at all, rather than an empty one.
        if (!link.isEmpty())
            content.insert(QStringLiteral("link_data"), link);
        return content;
    };
    // The colours come in different forms, with three, six or eight digits and with or without
    // "#", and go out exactly as written, so whatever shows a notice has to read each of them.
    const QString dark = QStringLiteral("#333333");
    const QString grey = QStringLiteral("#666");
    const QString light = QStringLiteral("999999");
    const QString orange = QStringLiteral("#FF6A00");
    const QString blue = QStringLiteral("#FF2F7BFF"); // alpha first
    const QString green = QStringLiteral("#44C05A");
    // Used both as the notice's time and in its text, so the two agree.
    const qint64 rechargeTime = now - 6 * kDay - 2 * kHour;

    QList<QJsonObject> all;
    all.append(notice(kSystem, "4", now - 9 * kDay,
                      {{QStringLiteral("key_1"), value(QStringLiteral("欢迎使用Lumora真人翻译"), dark)},
                       {QStringLiteral("key_2"), value(QStringLiteral("感谢您的注册！在这里您可以随时呼叫专业的中泰翻译员。通话按分钟计费，"
                                                                     "首次使用前请先了解计费说明。"),
                                                       grey)}},
                      route(QStringLiteral("tkm://webview"), QStringLiteral("了解更多"), blue, page)));
    all.append(notice(kOrders, "1", rechargeTime,
                      {{QStringLiteral("key_1"), value(QStringLiteral("充值成功"), dark)},
                       {QStringLiteral("key_2"), value(QStringLiteral("¥100.00"), orange)},
                       {QStringLiteral("key_3"), value(QStringLiteral("充值金额"), light)},
                       {QStringLiteral("key_4"), value(QStringLiteral("¥10.00"), orange)},
                       {QStringLiteral("key_5"), value(QStringLiteral("赠送金额"), light)},
                       {QStringLiteral("key_6"),
                        value(QStringLiteral("到账时间：%1").arg(localTime(rechargeTime, QStringLiteral("yyyy-MM-dd HH:mm"))), grey)}},
                      route(QStringLiteral("tkm://recommend/list"), QStringLiteral("查看余额"), blue)));
    // The banner's address takes the place of a text in the first value. If the picture could not
    // be published the value is empty, and the notice is still sent.
    all.append(notice(kActivities, "2", now - 3 * kDay - 5 * kHour,
                      {{QStringLiteral("key_1"), value(banner1, dark)},
                       {QStringLiteral("key_2"), value(QStringLiteral("中泰商务翻译季"), dark)},
                       {QStringLiteral("key_3"), value(QStringLiteral("即日起至本月底，每次通话满10分钟即赠送2分钟通话时长，"
                                                                     "欢迎体验专业的中泰商务翻译。"),
                                                       grey)}},
                      route(QStringLiteral("tkm://webview"), QStringLiteral("查看活动"), blue, page)));
    all.append(notice(kSystem, "3", now - 2 * kDay - 4 * kHour,
                      {{QStringLiteral("key_1"), value(QStringLiteral("服务升级通知"), dark)},
                       {QStringLiteral("key_2"), value(QStringLiteral("为提供更稳定的通话质量，我们将于本周六凌晨进行系统维护，"
                                                                     "期间可能无法发起通话，给您带来不便，敬请谅解。"),
                                                       grey)},
                       {QStringLiteral("key_3"), value(QStringLiteral("维护时间：周六 02:00-04:00"), QStringLiteral("333"))}},
                      QJsonObject()));
    // Besides its main link this one has a list of three in "key_link", one of them with a page
    // address. The sign-in time in the text is ten minutes before the notice's own.
    all.append(notice(kSystem, "8", now - kDay - 3 * kHour,
                      {{QStringLiteral("key_1"), value(QStringLiteral("账户安全提醒"), dark)},
                       {QStringLiteral("key_2"), value(QStringLiteral("您的账号在新设备上登录"), dark)},
                       {QStringLiteral("key_3"), value(QStringLiteral("登录时间：%1\n登录设备：Lumora Phone")
                                                           .arg(localTime(now - kDay - 3 * kHour - 10 * kMinute,
                                                                          QStringLiteral("yyyy-MM-dd HH:mm"))),
                                                       grey)},
                       {QStringLiteral("key_4"), value(QStringLiteral("如非本人操作，请及时联系客服修改账户信息。"), dark)},
                       {QStringLiteral("key_link"),
                        QJsonArray{route(QStringLiteral("KVChatListController"), QStringLiteral("联系客服"), blue),
                                   route(QStringLiteral("tkm://index"), QStringLiteral("返回首页"), green),
                                   route(QStringLiteral("tkm://webview"), QStringLiteral("查看安全指南"), blue, page)}}},
                      route(QStringLiteral("tkm://recommend/list"), QStringLiteral("查看我的账户"), blue)));
    all.append(notice(kOrders, "5", now - 5 * kHour,
                      {{QStringLiteral("key_1"), value(QStringLiteral("通话扣费"), dark)},
                       {QStringLiteral("key_2"), value(QStringLiteral("-37.5"), orange)},
                       {QStringLiteral("key_3"), value(QStringLiteral("通话费用（元）"), light)},
                       {QStringLiteral("key_4"), value(QStringLiteral("通话时长：12分30秒"), grey)}},
                      route(QStringLiteral("tkm://index"), QStringLiteral("查看通话记录"), blue)));
    all.append(notice(kActivities, "9", now - 2 * kHour,
                      {{QStringLiteral("key_1"), value(QStringLiteral("新功能预告"), dark)},
                       {QStringLiteral("key_2"), value(QStringLiteral("视频翻译即将上线，敬请期待。"), grey)}},
                      QJsonObject()));
    all.append(notice(kActivities, "2", now - 40 * kMinute,
                      {{QStringLiteral("key_1"), value(banner2, dark)},
                       {QStringLiteral("key_2"), value(QStringLiteral("周末特惠"), dark)},
                       {QStringLiteral("key_3"), value(QStringLiteral("本周末通话享9折优惠。"), grey)}},
                      QJsonObject()));
    // The same template as the security notice but with two of its values only, so the middle
    // values and the links must be treated as optional.
    all.append(notice(kSystem, "8", now - 10 * kMinute,
                      {{QStringLiteral("key_1"), value(QStringLiteral("系统消息"), dark)},
                       {QStringLiteral("key_4"), value(QStringLiteral("您的反馈已收到，我们会尽快处理并通过客服消息回复您。"), dark)}},
                      QJsonObject()));
    return all;
}

// Built by hand, as the helper in firstSignInNotices() is local to it; a field added there has to
// be added here too. The title repeats the text of "key_1", which is the headline in this
// template.
QJsonObject DemoSeed::laterNotice(qint64 now) const
{
    return QJsonObject{
        {QStringLiteral("tpl_id"), QStringLiteral("4")},
        {QStringLiteral("title"), QStringLiteral("通话提醒")},
        {QStringLiteral("msg_type"), kOrders.type},
        {QStringLiteral("time"), now},
        {QStringLiteral("msg_type_name"), QString::fromUtf8(kOrders.name)},
        {QStringLiteral("msg_type_ico"), pictureUrl(QString::fromLatin1(kOrders.icon))},
        {QStringLiteral("tpl_data"),
         QJsonObject{{QStringLiteral("key_1"), value(QStringLiteral("通话提醒"), QStringLiteral("#333333"))},
                     {QStringLiteral("key_2"), value(QStringLiteral("本月通话时长已超过60分钟，感谢您对Lumora的信任。"), QStringLiteral("#666"))}}},
        {QStringLiteral("link_data"), route(QStringLiteral("tkm://index"), QStringLiteral("查看通话记录"), QStringLiteral("#FF2F7BFF"))},
    };
}

} // namespace lumora
