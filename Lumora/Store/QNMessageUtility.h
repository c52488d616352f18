#pragma once

#include "QNMessageSplitItem.h"

#include <platform/ui/AttributedString.h>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class KVMessageItem;
class QNEmoji;

// The formats chat messages are written in, and the small helpers around them. Class
// operations only; they keep no state and may run on any thread.
//
// The split message content (the text of a text message): plain runs exactly as typed, and
// parts, each one compact JSON object with text values followed by ".^|":
//   {"type":"2","msg":<emoji name>}   {"type":"9","uid","id","time","msg"} (a quoted reply, first)
//   {"type":"10","uid","name"}        {"type":"0","msg"} (plain text as a part)
// Nothing is escaped: a plain run that looks like a part reads as one; peers and stored rows
// rely on the format as it is. The image size content of pictures and videos is two type-3
// parts, width then height.
class QNMessageUtility {
public:
    // ---- Split message content ----
    // The input cut into parts in input order: plain text pending before each attachment is
    // flushed as a type-0 item (also when empty); a mention attachment gives a type-10 item,
    // any other of ours a type-2 item of its file name without its first four characters; a
    // final type-0 item holds the rest. Never empty.
    static QList<QNMessageSplitItem> splitMessageContentWithInputText(const platform::AttributedString &input);
    // The stored text of items: parts for types 2, 9 and 10 (absent values left out, empty
    // ones written), the content of any other item as a plain run.
    static QString encodeMessageSplitItems(const QList<QNMessageSplitItem> &items);
    // Split, then encode.
    static QString factoryMessageContentWithAttributedStr(const platform::AttributedString &input);
    // {"type":"0","msg":text}.^|
    static QString factoryMessageContentWithText(const QString &text);
    // Appends {"type":type,"msg":text}.^| when there is a target and both texts are non-empty.
    static void returnChatWordsMessageJson(QString *target, const QString &text, const QString &type);
    // The content without its quoted replies: split at ".^|", every piece that is not a type-9
    // object kept with ".^|" after it (plain runs too). A null text for an empty content.
    static QString exchangeMessageContentWithDeleteApplyMsg(const QString &content);
    // Always the empty text.
    static QString parserXMLContentToJson(const QString &text);

    // ---- Image size content ----
    static QString imageJsonDataSizeWithWight(qint32 width, qint32 height);
    // [width, height] from the first two pieces cut at "}.^|" (each read with "}" appended),
    // when both "msg" values are non-empty texts; empty otherwise.
    static QStringList imageJsonDataParserSize(const QString &content);

    // ---- Identity and names ----
    // kv_hash of "<uid>_<contact id>_3_<type>_<now in ms>_<text>".
    static QString createGuidString(const QString &text, const QString &msgType, qint64 chatUser);
    // Twelve hexadecimal digits made from the name's first "."-component and the time, "."
    // and the name's last component. A null name counts as having no component.
    static QString createHashName(const QString &name);

    // ---- Summaries (localised) ----
    static QString backMessageIntroduction(const std::shared_ptr<KVMessageItem> &message);
    static QString displayMessageTextContent(const std::shared_ptr<KVMessageItem> &message);
    static QString displayMessageTextContent(const KVMessageItem &message);
    // A conversation's stored summary as shown: its leading "[语音]"-like mark, stored in the
    // language of the moment it was written (or as the server sent it), in the interface's
    // language now. Any other text comes back as it is.
    static QString summaryForDisplay(const QString &stored);
    // The banner text for a message of another conversation.
    static platform::AttributedString getChatReminderMessage(const std::shared_ptr<KVMessageItem> &message,
                                                            const QString &name);

    // ---- Bubble sizes ([width, height] texts) ----
    static QStringList reSizeImageShow(double width, double height);
    static QStringList calculateCellImageSizeWithSizeContent(const QString &content);
    static QStringList calculateCellVideoSizeWithContent(const QString &content);
    static QStringList calculateCellVideoSizeWithMessage(const std::shared_ptr<KVMessageItem> &message);

    // ---- Addresses ----
    // The sized variant of a picture URL: quality 0 keeps the extension, 2 adds "_90", any
    // other "_40"; animated pictures and empty URLs are returned unchanged.
    static QString resizeImageSizeWithImageUrl(const QString &url, qint64 quality);
    static QString resizeGifImageWithUrl(const QString &url);
    // The address to load an emoji from: a smaller variant for files of 5 MiB or more.
    static QString judgeImageUrl(const QNEmoji &emoji);

    // ---- Local files ----
    // Write the data atomically into the current user's picture, thumbnail or temporary
    // folder and answer the full path; an empty text when the name is refused or the write
    // failed (callers then have no file to rely on).
    static QString saveImageData(const QByteArray &data, const QString &name);
    static QString saveSmallImageData(const QByteArray &data, const QString &name);
    static QString saveTempImageData(const QByteArray &data, const QString &name);
    // The picture of that name in the current user's thumbnail folder, else picture folder.
    static QImage readLocalImageCacheWithFilename(const QString &filename);
    // The file's size as a 32-bit count, or -1 when it is missing or empty.
    static qint32 calculateVoiceSize(const QString &path);
    // Whether the file name ends with .png, .gif, .jpg or .jpeg (any case).
    static bool isImageMessage(const std::shared_ptr<KVMessageItem> &message);

    // ---- Time ----
    // Whether the current local hour h satisfies from <= h < to.
    static bool isBetweenFromHour(qint64 from, qint64 to);
};
