/*
 * Turns chat input into the stored text format, and stored messages into what lists, banners and
 * bubbles show. Typed input passes through the splitter to a list of items and then through the
 * encoder to one string; the reply remover and the size parser cut such strings at the terminator
 * that part() writes. The summary functions produce localized marks that summaryForDisplay later
 * finds and translates. Parsed picture and video sizes feed shared scaling rules, and the save
 * functions share one atomic writer. Data kept between calls is constant: the terminators, the
 * extension list and the table of marks.
 */
#include "QNMessageUtility.h"

#include "KVAccountManager.h"
#include "KVFileManagerHelper.h"
#include "KVHash.h"
#include "KVJSONConvert.h"
#include "KVJsonReading.h"
#include "KVLocalizedHelper.h"
#include "KVMessageItem.h"
#include "QNEmoji.h"
#include "QNTextAttachment.h"

#include <platform/Bundle.h>
#include <platform/Clock.h>
#include <platform/Device.h>
#include <platform/ui/Style.h>

#include <QFileInfo>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString kTerminator = QStringLiteral(".^|");
// Includes the closing brace, so splitting at it strips the brace from a piece; sizeOf puts it
// back before parsing.
const QString kPartEnd = QStringLiteral("}.^|");

QString lastDotPart(const QString &url) { return url.section(QLatin1Char('.'), -1); }

// A name from outside joined to a folder: only its last component, never "", "." or "..".
QString joinSafe(const QString &folder, const QString &name)
{
    const QString safe = KVFileManagerHelper::safeFileName(name);
    return safe.isEmpty() ? QString() : folder + QLatin1Char('/') + safe;
}


// QSaveFile writes to a temporary file and replaces the target only in commit(). A failed open, a
// short write or a failed commit therefore returns the null text and leaves an earlier file of
// that name as it was.
QString writeAtomically(const QString &folder, const QByteArray &data, const QString &name)
{
    const QString path = joinSafe(folder, name);
    if (path.isEmpty())
        return {};
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        return {};
    return path;
}

// A part: the object's keys whose values are present, compact, then the terminator.
QString part(std::initializer_list<std::pair<const char *, QString>> values)
{
    // QJsonObject keeps its keys sorted, so the order of the list passed in does not set the order
    // in the object.
    QJsonObject object;
    for (const auto &[key, value] : values) {
        // The test is for null, not empty: an empty text still writes its key, while a null one
        // drops it. Callers rely on this difference to tell an absent value from a blank one.
        if (!value.isNull())
            object.insert(QLatin1String(key), value);
    }
    return kv_JSONString(object) + kTerminator;
}

// A JSON value as text, the way the app's writers meant it: texts as they are, numbers in
// decimal; anything else is absent.
QString textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    // Seventeen significant digits let a double be read back exactly and write whole numbers of up
    // to 17 digits without an exponent: 12345 gives "12345", but 1e17 gives "1e+17".
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    return {};
}

// The text of "msg" of a piece read with "}" appended, when it is a non-empty text.
QString sizeOf(const QString &piece)
{
    const QJsonValue parsed = kv_JSONObject(piece + QLatin1Char('}'));
    if (!parsed.isObject())
        return {};
    const QJsonValue msg = parsed.toObject().value(QStringLiteral("msg"));
    return msg.isString() ? msg.toString() : QString();
}

double screenWidth() { return platform::Device::current().screen().size.width(); }

// [W, H] of a video bubble from a size, as the rules for video rows give it.
QStringList videoSize(qint64 w, qint64 h)
{
    // On a screen 375 wide the defaults are 255 by 191. A 1920x1080 video is limited to half the
    // width and gives 187 by 105; a 1080x1920 one is limited to a height of a third of the width
    // and gives 70 by 125. Squares take the height rule, and sizes within the limits are not
    // enlarged.
    const double s = screenWidth();
    const qint64 w0 = qint64(s * 17 / 25);
    const qint64 h0 = w0 * 3 / 4;
    auto defaults = [&] { return QStringList{QString::number(w0), QString::number(h0)}; };
    if (w < 1 || h < 1)
        return defaults();
    double width = double(w), height = double(h);
    if (w > h) {
        if (width > s / 2) {
            height = (s / 2) / width * height;
            width = s / 2;
        }
    } else if (height > s / 3) {
        width = (s / 3) / height * width;
        height = s / 3;
    }
    const qint64 W = qint64(width), H = qint64(height);
    // Truncation can bring a very thin video down to 0, for example 1x10000, so the result is
    // checked again after scaling.
    if (W < 1 || H < 1)
        return defaults();
    return {QString::number(W), QString::number(H)};
}

double toDouble(const QString &text)
{
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0.0;
}

} // namespace

// ---- Split message content ------------------------------------------------------------------

QList<QNMessageSplitItem> QNMessageUtility::splitMessageContentWithInputText(const platform::AttributedString &input)
{
    QList<QNMessageSplitItem> items;
    // Empty but not null, so that a run without text counts as present in the item list.
    QString pending = QLatin1String("");
    auto flush = [&] {
        items.append(QNMessageSplitItem{QNMessageSplitTypeText, pending, {}, {}, {}, {}});
        pending = QLatin1String("");
    };
    // Typing "Hi " and then a mention gives three items: text "Hi ", the mention, and an empty
    // text. Text items thus surround every mention and emoji, and two adjacent attachments have an
    // empty text between them.
    for (const platform::AttributedString::Run &run : input.runs()) {
        const auto attachment = std::dynamic_pointer_cast<QNTextAttachment>(run.attachment);
        if (!attachment) {
            // An attachment of another class does not end the run; its placeholder character joins
            // the pending text.
            pending += run.isAttachment() ? QString(platform::AttributedString::kAttachmentCharacter) : run.text;
            continue;
        }
        flush();
        if (attachment->type() == QNTextAttachment::Mention) {
            const QJsonObject at = attachment->atParamer();
            QNMessageSplitItem mention;
            mention.messageSplitType = QNMessageSplitTypeMention;
            // The id may be a JSON number or a text; textOf accepts both. A missing value stays
            // null, and the encoder then leaves out its key.
            mention.atUid = textOf(at.value(QStringLiteral("UID")));
            mention.atName = textOf(at.value(QStringLiteral("NAME")));
            items.append(mention);
        } else {
            const QString name = attachment->emojiFileName();
            QNMessageSplitItem emoji;
            emoji.messageSplitType = QNMessageSplitTypeEmoji;
            // A name of four characters or fewer gives an empty, non-null text, so the encoded
            // part still carries "msg".
            emoji.content = name.size() > 4 ? name.mid(4) : QLatin1String("");
            items.append(emoji);
        }
    }
    flush();
    return items;
}

QString QNMessageUtility::encodeMessageSplitItems(const QList<QNMessageSplitItem> &items)
{
    QString out = QLatin1String("");
    for (const QNMessageSplitItem &item : items) {
        const QString type = QString::number(item.messageSplitType);
        // The splitter yields only types 0, 2 and 10, so a reply is encoded only when a caller has
        // put a type 9 item into the list. The default case adds the bare content with no
        // terminator, and that includes image size items, which are written by
        // imageJsonDataSizeWithWight instead.
        switch (item.messageSplitType) {
        case QNMessageSplitTypeEmoji: out += part({{"type", type}, {"msg", item.content}}); break;
        case QNMessageSplitTypeMention: out += part({{"type", type}, {"uid", item.atUid}, {"name", item.atName}}); break;
        case QNMessageSplitTypeReply:
            out += part({{"type", type},
                         {"uid", item.atUid},
                         {"id", item.applyMsgid},
                         {"time", item.applyTime},
                         {"msg", item.content}});
            break;
        default: out += item.content; break;
        }
    }
    return out;
}

QString QNMessageUtility::factoryMessageContentWithAttributedStr(const platform::AttributedString &input)
{
    return encodeMessageSplitItems(splitMessageContentWithInputText(input));
}

QString QNMessageUtility::factoryMessageContentWithText(const QString &text)
{
    // A null text is replaced by an empty one because part() would otherwise drop "msg".
    return part({{"type", QStringLiteral("0")}, {"msg", text.isNull() ? QLatin1String("") : text}});
}

void QNMessageUtility::returnChatWordsMessageJson(QString *target, const QString &text, const QString &type)
{
    if (!target || text.isEmpty() || type.isEmpty())
        return;
    *target += part({{"type", type}, {"msg", text}});
}

QString QNMessageUtility::exchangeMessageContentWithDeleteApplyMsg(const QString &content)
{
    if (content.isEmpty())
        return {};
    QString out = QLatin1String("");
    // Content that ends with the terminator yields an empty last piece, which is skipped so that
    // no extra terminator is added. A plain tail such as "hello" comes back as "hello.^|".
    for (const QString &piece : content.split(kTerminator)) {
        if (piece.isEmpty())
            continue;
        // A reply is recognised only when the whole piece between two terminators is its object
        // and "type" is the text "9". Plain text directly in front of a part belongs to the same
        // piece, so that piece does not parse as an object and is kept.
        const QJsonValue parsed = kv_JSONObject(piece);
        const QJsonValue type = parsed.isObject() ? parsed.toObject().value(QStringLiteral("type")) : QJsonValue();
        if (type.isString() && type.toString() == QLatin1String("9"))
            continue;
        out += piece + kTerminator;
    }
    return out;
}

QString QNMessageUtility::parserXMLContentToJson(const QString &) { return QLatin1String(""); }

// ---- Image size content ---------------------------------------------------------------------

QString QNMessageUtility::imageJsonDataSizeWithWight(qint32 width, qint32 height)
{
    // Both parts have the same type, so only their order tells width from height; the parser
    // depends on it.
    return part({{"type", QStringLiteral("3")}, {"msg", QString::number(width)}}) +
           part({{"type", QStringLiteral("3")}, {"msg", QString::number(height)}});
}

QStringList QNMessageUtility::imageJsonDataParserSize(const QString &content)
{
    // Two complete parts give three pieces, the last one empty. Only the first two are read, and
    // their "type" is not checked.
    const QStringList pieces = content.split(kPartEnd);
    if (pieces.size() < 2)
        return {};
    const QString width = sizeOf(pieces[0]), height = sizeOf(pieces[1]);
    if (width.isEmpty() || height.isEmpty())
        return {};
    return {width, height};
}

// ---- Identity -------------------------------------------------------------------------------

QString QNMessageUtility::createGuidString(const QString &text, const QString &msgType, qint64 chatUser)
{
    // The arg() overload with several texts replaces all markers in one pass, so a "%1" typed in
    // the message stays literal. The time in milliseconds makes the same text hash differently
    // when it is sent again later.
    const QString source = QStringLiteral("%1_%2_3_%3_%4_%5")
                               .arg(QString::number(KVAccountManager::currentUid()), QString::number(chatUser), msgType,
                                    QString::number(platform::Clock::nowMs()), text);
    return kv_hash(source);
}

QString QNMessageUtility::createHashName(const QString &name)
{
    // "photo.old.png" hashes "photo" with the time and ends in ".png". A name without a dot is
    // both first and last component, so "photo" ends in ".photo". An empty, non-null name still
    // splits into one empty component; only a null name takes the second branch, and its result
    // ends with the bare dot.
    const QStringList components = name.isNull() ? QStringList() : name.split(QLatin1Char('.'));
    const QString time = QString::asprintf("%f", double(platform::Clock::nowMs()) / 1000.0);
    QString prefix;
    if (!components.isEmpty())
        prefix = kv_hash(components.first() + time).left(12);
    else
        prefix = kv_hash(time + QStringLiteral("_(null)")).mid(20, 12);
    return prefix + QLatin1Char('.') + (components.isEmpty() ? QString() : components.last());
}

// ---- Summaries ------------------------------------------------------------------------------

QString QNMessageUtility::backMessageIntroduction(const std::shared_ptr<KVMessageItem> &message)
{
    if (!message)
        return {};
    switch (message->msgType) {
    // The chat display cache holds exactly this text for the message (it keeps a message's
    // content once it is not empty); the store reads it from the message itself.
    case KVMessageTypeText: return message->content;
    case KVMessageTypePicture: return kvLocalized("[图片]");
    // The opening quotation mark comes before the localized mark here and for files, as in
    // “[文件]a.pdf. summaryForDisplay skips exactly one such character before it looks for a mark,
    // so the two must change together.
    case KVMessageTypeLocation: return QStringLiteral("\u201C") + kvLocalized("[地图]") + message->content;
    case KVMessageTypeVoice: return kvLocalized("[语音]");
    case KVMessageTypeFile: return QStringLiteral("\u201C") + kvLocalized("[文件]") + message->filename;
    case KVMessageTypeShortVideo: return kvLocalized("[短视频]");
    case KVMessageTypeSystemTip: return message->content;
    }
    // Reached by type values that have no case above.
    return kvLocalized("[客户端不支持类型]");
}

QString QNMessageUtility::summaryForDisplay(const QString &stored)
{
    // Each mark as every language's table writes it, longest first (no mark then hides a
    // longer one that starts with it), with the key it stands for.
    static const QList<std::pair<QString, QString>> marks = [] {
        // Covers the marks written by backMessageIntroduction and the place mark of
        // displayMessageTextContent. A new bracketed mark needs its key here, or stored summaries
        // keep the language they were written in.
        const char *const keys[] = {"[图片]", "[地图]", "[语音]", "[文件]", "[短视频]", "[地理位置]", "[客户端不支持类型]"};
        const platform::Bundle app = platform::Bundle::main();
        // The tables are read once, on the first call. A later change of the interface language
        // needs no rebuild, since the final text comes from kvLocalized at each call.
        QList<platform::Bundle> tables;
        for (const char *language : {"zh-Hans", "en", "th"}) {
            const QString folder = app.pathForResource(QString::fromLatin1(language), QStringLiteral("lproj"));
            if (!folder.isEmpty())
                tables.append(platform::Bundle(folder));
        }
        QList<std::pair<QString, QString>> all;
        for (const char *key : keys) {
            const QString chinese = QString::fromUtf8(key);
            all.append({chinese, chinese});
            for (const platform::Bundle &table : tables) {
                const QString text = table.localizedString(chinese, QString());
                // The Chinese key is already in the list, so a missing, empty or identical
                // translation adds nothing.
                if (!text.isEmpty() && text != chinese)
                    all.append({text, chinese});
            }
        }
        // Stability matters when two marks have the same length: they keep the order of the keys
        // above, so the first key wins if two share a translation.
        std::stable_sort(all.begin(), all.end(),
                         [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
        return all;
    }();
    // A place's and a file's summary open with a quotation mark.
    const qsizetype start = stored.startsWith(QChar(0x201C)) ? 1 : 0;
    // If a table writes [文件] as "[File]", the stored “[File]a.pdf matches at position 1. The
    // quotation mark and "a.pdf" are kept, and only the mark between them is replaced.
    for (const auto &[text, key] : marks) {
        if (QStringView(stored).mid(start).startsWith(text))
            return stored.left(start) + kvLocalized(key) + stored.mid(start + text.size());
    }
    return stored;
}

QString QNMessageUtility::displayMessageTextContent(const std::shared_ptr<KVMessageItem> &message)
{
    return message ? displayMessageTextContent(*message) : QString();
}

// Unlike backMessageIntroduction, this gives files and places as the bare mark, without quotation
// mark, file name or place text, and places use a different key.
QString QNMessageUtility::displayMessageTextContent(const KVMessageItem &message)
{
    switch (message.msgType) {
    case KVMessageTypeText:
    case KVMessageTypeSystemTip: return message.content;
    case KVMessageTypePicture: return kvLocalized("[图片]");
    case KVMessageTypeLocation: return kvLocalized("[地理位置]");
    case KVMessageTypeVoice: return kvLocalized("[语音]");
    case KVMessageTypeFile: return kvLocalized("[文件]");
    case KVMessageTypeShortVideo: return kvLocalized("[短视频]");
    }
    return kvLocalized("未解析的消息类型");
}

platform::AttributedString QNMessageUtility::getChatReminderMessage(const std::shared_ptr<KVMessageItem> &message,
                                                                    const QString &name)
{
    if (!message)
        return {};
    // Pictures and voice messages get a localized word, as their content is not used for the
    // banner. These two results carry no explicit font, unlike the text built below.
    if (message->msgType == KVMessageTypePicture)
        return platform::AttributedString(QStringLiteral("%1:%2").arg(name, kvLocalized("图片")));
    if (message->msgType == KVMessageTypeVoice)
        return platform::AttributedString(QStringLiteral("%1:%2").arg(name, kvLocalized("语音")));
    platform::AttributedString text(QStringLiteral("%1:").arg(name),
                                    platform::TextAttributes{platform::systemFont(14), std::nullopt, std::nullopt});
    text.append(message->content);
    return text;
}

// ---- Bubble sizes ---------------------------------------------------------------------------

QStringList QNMessageUtility::reSizeImageShow(double w, double h)
{
    double W = w, H = h;
    // Heights over 120 shrink to 120, heights up to 80 grow to 80, and those between stay; the
    // width follows the ratio. The width limit comes last and may take the height below 80 again:
    // 1000x500 becomes 240x120 and then 165x82.5.
    if (h > 120) {
        H = 120;
        W = 120 / h * w;
    } else if (h <= 80) {
        H = 80;
        W = h > 0 ? 80 / h * w : 0;
    }
    if (W > 165) {
        H = H * 165 / W;
        W = 165;
    }
    // A side that is not finite or is below 10 becomes 10, so the bubble never collapses, even if
    // this changes the ratio. A height of 0 gives 10 by 80.
    W = std::isfinite(W) ? qMax(W, 10.0) : 10.0;
    H = std::isfinite(H) ? qMax(H, 10.0) : 10.0;
    return {QString::asprintf("%f", W), QString::asprintf("%f", H)};
}

QStringList QNMessageUtility::calculateCellImageSizeWithSizeContent(const QString &content)
{
    const QStringList size = imageJsonDataParserSize(content);
    double w = size.size() == 2 ? toDouble(size[0]) : 0;
    double h = size.size() == 2 ? toDouble(size[1]) : 0;
    if (w <= 0 || h <= 0)
        return {QStringLiteral("100"), QStringLiteral("100")};
    // Extreme shapes are cut before scaling so that the short side stays visible. 100x1000 counts
    // as 100x200 and shows as 60x120; 1000x100 counts as 400x100 and shows as 165x41.25.
    if (h > 3 * w)
        h = 2 * w;
    else if (w > 4 * h)
        w = 4 * h;
    return reSizeImageShow(w, h);
}

QStringList QNMessageUtility::calculateCellVideoSizeWithContent(const QString &content)
{
    const QStringList size = imageJsonDataParserSize(content);
    // Zero sizes make videoSize answer its defaults, so content that cannot be parsed still gets a
    // bubble.
    if (size.size() != 2)
        return videoSize(0, 0);
    return videoSize(kvjson::int64FromDouble(toDouble(size[0])), kvjson::int64FromDouble(toDouble(size[1])));
}

QStringList QNMessageUtility::calculateCellVideoSizeWithMessage(const std::shared_ptr<KVMessageItem> &message)
{
    return message ? videoSize(message->width, message->height) : videoSize(0, 0);
}

// ---- Addresses ------------------------------------------------------------------------------

QString QNMessageUtility::resizeImageSizeWithImageUrl(const QString &url, qint64 quality)
{
    if (url.isEmpty())
        return url;
    // Without a dot the whole address is taken as the extension, since section() then returns the
    // full text.
    const QString last = lastDotPart(url);
    if (last == QLatin1String("gif") || last == QLatin1String("GIF"))
        return url;
    // Returns before the lowercasing and the video rule, so the extension keeps its case: "a.PNG"
    // gives "a.PNG_960x960.PNG".
    if (quality == 0)
        return url + QStringLiteral("_960x960.") + last;
    QString extension = last.toLower();
    static const QStringList videoExtensions{QStringLiteral("avi"), QStringLiteral("wmv"), QStringLiteral("mpg"),
                                             QStringLiteral("mpeg"), QStringLiteral("mov"), QStringLiteral("flash"),
                                             QStringLiteral("mp4")};
    // The sized variant of a video is addressed as a jpg picture: "a.mp4" with quality 2 gives
    // "a.mp4_960x960_90.jpg".
    if (videoExtensions.contains(extension))
        extension = QStringLiteral("jpg");
    return url + (quality == 2 ? QStringLiteral("_960x960_90.") : QStringLiteral("_960x960_40.")) + extension;
}

QString QNMessageUtility::resizeGifImageWithUrl(const QString &url)
{
    if (url.isEmpty())
        return url;
    return url + QStringLiteral("_240x240.") + lastDotPart(url);
}

QString QNMessageUtility::judgeImageUrl(const QNEmoji &emoji)
{
    const qint64 size = kvjson::integerValue(emoji.emojiSize);
    if (size < 5242880)
        return emoji.emojiURL;
    // Large gifs need their own branch because resizeImageSizeWithImageUrl returns gif addresses
    // unchanged. "a.gif" becomes "a.gif_240x240.gif".
    if (emoji.emojiURL.toLower().endsWith(QLatin1String(".gif")))
        return resizeGifImageWithUrl(emoji.emojiURL);
    return resizeImageSizeWithImageUrl(emoji.emojiURL, 0);
}

// ---- Local files ----------------------------------------------------------------------------

QImage QNMessageUtility::readLocalImageCacheWithFilename(const QString &filename)
{
    if (filename.isEmpty())
        return {};
    for (const QString &folder : {KVFileManagerHelper::thumbnailDirectoryPathOfCurrentUser(),
                                  KVFileManagerHelper::imageDirectoryPathOfCurrentUser()}) {
        const QString path = joinSafe(folder, filename);
        // A refused name is refused for both folders, so there is no point in trying the second.
        if (path.isEmpty())
            return {};
        // A missing file is not tried under every picture extension the reader knows.
        if (!QFileInfo::exists(path))
            continue;
        QImage image(path);
        // A thumbnail that exists but cannot be decoded falls through to the full picture.
        if (!image.isNull())
            return image;
    }
    return {};
}

QString QNMessageUtility::saveImageData(const QByteArray &data, const QString &name)
{
    return writeAtomically(KVFileManagerHelper::imageDirectoryPathOfCurrentUser(), data, name);
}

QString QNMessageUtility::saveSmallImageData(const QByteArray &data, const QString &name)
{
    return writeAtomically(KVFileManagerHelper::thumbnailDirectoryPathOfCurrentUser(), data, name);
}

QString QNMessageUtility::saveTempImageData(const QByteArray &data, const QString &name)
{
    return writeAtomically(KVFileManagerHelper::tmpDirectoryPathOfCurrentUser(), data, name);
}

qint32 QNMessageUtility::calculateVoiceSize(const QString &path)
{
    const QFileInfo info(path);
    // Directories count as missing. Larger sizes are capped at the 32-bit maximum below, so a
    // negative result always means that there is no usable file.
    if (path.isEmpty() || !info.isFile() || info.size() <= 0)
        return -1;
    return qint32(qMin<qint64>(info.size(), std::numeric_limits<qint32>::max()));
}

bool QNMessageUtility::isImageMessage(const std::shared_ptr<KVMessageItem> &message)
{
    if (!message)
        return false;
    // Goes by the file name alone; msgType is not consulted, so a file message named "a.PNG"
    // counts as an image.
    const QString name = message->filename.toLower();
    for (const char *ext : {".png", ".gif", ".jpg", ".jpeg"}) {
        if (name.endsWith(QLatin1String(ext)))
            return true;
    }
    return false;
}

// ---- Time -----------------------------------------------------------------------------------

bool QNMessageUtility::isBetweenFromHour(qint64 from, qint64 to)
{
    const qint64 hour = platform::Clock::currentDateTime().time().hour();
    // The range does not wrap around midnight: 22 to 6 matches no hour, so such a span has to be
    // asked as 22 to 24 and 0 to 6.
    return from <= hour && hour < to;
}
