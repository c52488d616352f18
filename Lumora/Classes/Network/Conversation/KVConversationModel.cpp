/*
 * Supplies a message screen with pages from the store and the server, and carries out its sending,
 * recalls, read marks, voice runs and drafts. setConversation comes first: the other calls take
 * the conversation id from the contact it stores, and it raises the generation by which late page
 * results are recognised. Slow work goes to a background queue or the request channel, and its
 * callbacks return on the main thread, where they are dropped if the model is gone. The row lists
 * belong to the caller; the methods here compute from them or change them in place and return the
 * changed indexes.
 */
#include "KVConversationModel.h"

#include "KVMessageReadManager.h"
#include "KVNotificationNames.h"
#include "KVPhotoLibrary.h"

#include <LumoraWire.h>
#include <platform/Clock.h>
#include <platform/DispatchQueue.h>
#include <platform/NotificationCenter.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>

#include <algorithm>

namespace {

// The conversation's background jobs: the next stored page, the acknowledgement and the draft.
platform::ConcurrentQueue &backgroundQueue()
{
    // Created on first use and never deleted, so no destructor runs at exit while jobs may still
    // be queued. It is shared by all models.
    static auto *queue = new platform::ConcurrentQueue(QStringLiteral("com.lumora.chat.background"), 2);
    return *queue;
}

// Null rows answer false, so callers may dereference a row once this is true. Tips count here
// because paging and acknowledgement go by message id; recalls, read receipts and voice runs use
// isMessageRow, which leaves them out.
bool isMessageOrTip(const KVMessageItemPtr &row)
{
    return row && (row->categoryType() == KVMessageCategoryTypeMessage || row->categoryType() == KVMessageCategoryTypeSystemTip);
}

bool isMessageRow(const KVMessageItemPtr &row) { return row && row->categoryType() == KVMessageCategoryTypeMessage; }

// The white space of a draft: a tab or a space separator (line breaks are not white space).
bool isBlank(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }
// Line feed, vertical tab, form feed and carriage return (0x0A to 0x0D), next line (0x85), and the
// Unicode line and paragraph separators.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

} // namespace

KVConversationModel::KVConversationModel(KVConversationLinks links, QObject *parent)
    : QObject(parent), m_links(std::move(links))
{
    // The methods use these three without testing them for null.
    Q_ASSERT(m_links.store && m_links.requests && m_links.lines);
}

KVConversationModel::~KVConversationModel() = default;

void KVConversationModel::setConversation(const KVContactItemPtr &contact, qint64 chatType)
{
    // Page requests remember the generation they started with; raising it marks those still under
    // way as belonging to the previous conversation.
    ++m_generation;
    m_contact = contact;
    m_chatType = chatType;
}

// The contact's groupId serves as the conversation id, narrowed to the 32 bits the store takes; 0
// without a contact.
qint32 KVConversationModel::chatId() const { return m_contact ? qint32(m_contact->groupId) : 0; }

// Waits for the jobs of every model, since the queue is shared. Callbacks those jobs posted to the
// main queue may still be pending afterwards.
void KVConversationModel::waitForBackgroundWork() { backgroundQueue().waitForDone(); }

// ---- Paging ----

KVConversationModel::OpeningPage KVConversationModel::openingPage() const
{
    OpeningPage opening;
    const qint32 id = chatId();
    KVConversationStore &store = *m_links.store;
    // A list that could not be read is treated as empty, here and for the next two reads.
    opening.unread = store.unviewedMessages(id).value_or(KVMessageItemList());
    const KVMessageItemList unsent = store.unsentMessages(id).value_or(KVMessageItemList());
    // The stored page starts as many messages back as there are unsent ones, which are placed in
    // front of it. With 3 unsent the offset is 3, a full page adds 20 and storedCount becomes 23.
    const KVMessageItemList page = store.messagePage(id, unsent.size()).value_or(KVMessageItemList());
    opening.newestFirst = unsent + page;
    opening.storedCount = unsent.size() + page.size();
    return opening;
}

void KVConversationModel::loadStoredPage(qint64 offset, std::function<void(std::optional<KVMessageItemList>)> done)
{
    // The offset is taken here and the page read on the background queue into new records.
    const qint32 id = chatId();
    const quint64 generation = m_generation;
    QPointer<KVConversationModel> self(this);
    // The job holds the store itself and does not touch the model, which may be destroyed
    // meanwhile. The QPointer is tested only on the main thread.
    backgroundQueue().async([self, store = m_links.store, id, offset, generation, done = std::move(done)] {
        std::optional<KVMessageItemList> page = store->messagePage(id, offset);
        platform::mainQueue().async([self, generation, done, page = std::move(page)] {
            if (!self)
                return;
            // None means either a failed read or a conversation replaced meanwhile; an empty list
            // means nothing is stored at that offset. If the model is gone, done is not called at
            // all.
            done(generation == self->m_generation ? page : std::nullopt);
        });
    });
}

// The message id from which older history is requested; 0 when there is no message or tip row.
// Once a server page has been taken, the first such row decides, which relies on the oldest being
// on top; before that the smallest positive id is searched for.
qint64 KVConversationModel::historyAnchor(const QList<KVMessageItemPtr> &rows, bool afterServerPage)
{
    qint64 anchor = 0;
    for (const KVMessageItemPtr &row : rows) {
        if (!isMessageOrTip(row))
            continue;
        if (afterServerPage)
            return row->msgid;
        // Rows without an id yet carry 0 and must not win as the smallest. Ids 0, 50, 0, 40 move
        // the anchor through 0, 50, 50 and end at 40.
        if (anchor == 0)
            anchor = row->msgid;
        else if (row->msgid > 0 && row->msgid < anchor)
            anchor = row->msgid;
    }
    return anchor;
}

void KVConversationModel::loadHistoryPage(const QList<KVMessageItemPtr> &rows, std::function<void(const HistoryPage &)> done)
{
    // Here done runs before this method returns, unlike the replies below, which follow a request.
    if (!m_contact) {
        done(HistoryPage{HistoryOutcome::Failed, {}});
        return;
    }
    const QJsonObject params{{QStringLiteral("srcid"), QString::number(m_contact->groupId)},
                             {QStringLiteral("code"), QStringLiteral("5")},
                             {QStringLiteral("msgid"), QString::number(historyAnchor(rows, m_hasServerPage))},
                             {QStringLiteral("num"), QString::number(kServerPageSize)}};
    QPointer<KVConversationModel> self(this);
    const quint64 generation = m_generation;
    m_links.requests->request(
        QLatin1String(lumora::wire::method::kMessageRecord), params,
        [self, generation, done = std::move(done)](quint64 status, const QString &, const QJsonValue &data) {
            // The reply may arrive on any thread, while the model's fields and the screen's rows
            // are used on the main thread.
            platform::runOnMain([self, generation, done, status, data] {
                if (!self)
                    return;
                // A failure is reported as Failed even when the conversation has been replaced, as
                // the generation is compared only further down.
                if (status != 0) {
                    done(HistoryPage{HistoryOutcome::Failed, {}});
                    return;
                }
                KVMessageItemList messages;
                for (const QJsonValue &element : data.toArray()) {
                    QJsonObject o = element.toObject();
                    // The content comes as JSON text.
                    const QJsonValue content = o.value(QStringLiteral("content"));
                    // Replaced by the parsed object before the parser sees it; text that is not a
                    // JSON object becomes an empty object.
                    if (content.isString())
                        o.insert(QStringLiteral("content"), QJsonDocument::fromJson(content.toString().toUtf8()).object());
                    // Elements the parser returns null for are left out, so a page with none
                    // remaining is handled as empty below.
                    if (KVMessageItemPtr m = KVMessageItem::parserOnlineMessage(o))
                        messages.append(m);
                }
                // An empty answer for a conversation replaced meanwhile does not end the paging
                // of the one shown now.
                const bool replaced = generation != self->m_generation;
                if (messages.isEmpty()) {
                    done(HistoryPage{replaced ? HistoryOutcome::Stale : HistoryOutcome::Ended, {}});
                    return;
                }
                self->m_hasServerPage = true;
                const KVContactItemPtr contact = self->m_contact;
                // A page is taken whole or not at all: a single message of another conversation
                // makes it Stale.
                const bool stale = replaced || !contact
                                   || std::any_of(messages.cbegin(), messages.cend(),
                                                  [&](const KVMessageItemPtr &m) { return m->chatId != contact->groupId; });
                done(stale ? HistoryPage{HistoryOutcome::Stale, {}} : HistoryPage{HistoryOutcome::Page, messages});
            });
        });
}

QList<KVMessageItemPtr> KVConversationModel::rowsForOlderMessages(const QList<KVMessageItemPtr> &shownRows,
                                                                  const QList<KVMessageItemPtr> &oldestFirst,
                                                                  qint64 timeRowGap, qint64 *added)
{
    // Guids already on screen. Stored and server pages can overlap, and a message shown twice
    // would break lookups by guid. Rows without a guid cannot be compared and are always kept.
    QSet<QString> shown;
    for (const KVMessageItemPtr &row : shownRows)
        if (isMessageOrTip(row) && !row->guid.isEmpty())
            shown.insert(row->guid);
    QList<KVMessageItemPtr> rows;
    qint64 count = 0;
    qint64 previous = 0;
    for (const KVMessageItemPtr &m : oldestFirst) {
        if (!m || (!m->guid.isEmpty() && shown.contains(m->guid)))
            continue;
        // A time row goes before the first kept message and wherever the gap to the previous kept
        // one reaches timeRowGap. With a gap of 300 and times 1000, 1200 and 1500, time rows
        // precede 1000 and 1500: five rows, three messages.
        if (count == 0 || m->msgTime - previous >= timeRowGap)
            rows.append(KVMessageItem::factoryDateMessageWithDate(m->msgTime));
        rows.append(m);
        previous = m->msgTime;
        // Also drops a message repeated within the page itself.
        if (!m->guid.isEmpty())
            shown.insert(m->guid);
        ++count;
    }
    // Counts messages without time rows, so it can differ from the size of the returned list; the
    // caller may pass null.
    if (added)
        *added = count;
    return rows;
}

qint64 KVConversationModel::newestKnownId(const QList<KVMessageItemPtr> &rows)
{
    qint64 id = 0;
    bool first = true;
    for (const KVMessageItemPtr &row : rows) {
        if (!isMessageOrTip(row))
            continue;
        if (first) {
            // The first row sets the start. If it is the user's own and unread, one is subtracted,
            // so that a query for ids above the result returns that message again. For example, an
            // own unread 120 gives 119; a received 118 after it changes nothing, and a received
            // 125 raises it to 125. Own messages further on never raise it.
            id = row->msgid - ((row->isMyMsg && !row->isRead) ? 1 : 0);
            first = false;
        } else if (row->msgid > 0 && !row->isMyMsg && row->msgid >= id) {
            id = row->msgid;
        }
    }
    return id;
}

// ---- Recall ----

void KVConversationModel::recall(const QString &guid, qint64 msgid, std::function<void(bool, const QString &)> done)
{
    Q_UNUSED(guid);
    QPointer<KVConversationModel> self(this);
    // Only asks the server. The shown rows and the stored record change through applyRecall and
    // storeRecalled. The generation is not compared, so done also runs after a change of
    // conversation, though not after the model is destroyed.
    m_links.requests->request(
        QLatin1String(lumora::wire::method::kMessageRecall), QJsonObject{{QStringLiteral("msgid"), QString::number(msgid)}},
        [self, done = std::move(done)](quint64 status, const QString &msg, const QJsonValue &) {
            platform::runOnMain([self, done, status, msg] {
                if (self)
                    done(status == 0, msg);
            });
        });
}

bool KVConversationModel::isRecallable(const KVMessageItemPtr &message)
{
    // Times are in seconds. A message exactly kRecallWindowSeconds old is already too old, while
    // one stamped ahead of the local clock gives a negative age and passes.
    return message && message->isMyMsg && qint64(platform::Clock::now()) - message->msgTime < kRecallWindowSeconds;
}

QList<qsizetype> KVConversationModel::applyRecall(QList<KVMessageItemPtr> &rows, const KVMessageItemPtr &record)
{
    QList<qsizetype> changed;
    // An empty guid would match every message row that has none.
    if (!record || record->guid.isEmpty())
        return changed;
    // Runs from the end, so the returned indexes are in descending order. Rows are replaced rather
    // than removed, which keeps those indexes valid.
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        const KVMessageItemPtr row = rows.at(i);
        if (!isMessageRow(row) || row->guid != record->guid)
            continue;
        // Each matching row gets its own copy of the recall notice.
        auto notice = std::make_shared<KVMessageItem>(*record);
        // The notice takes over the row's conversation, sender, time and status, so it stays in
        // the row's place; everything else comes from the record. The old row object is left
        // unchanged for anyone still holding it.
        notice->chatId = row->chatId;
        notice->fromId = row->fromId;
        notice->msgTime = row->msgTime;
        notice->status = row->status;
        rows[i] = notice;
        changed.append(i);
    }
    return changed;
}

void KVConversationModel::storeRecalled(const QString &guid, qint64 msgid)
{
    const KVMessageItemPtr stored = guid.isEmpty() ? nullptr : m_links.store->message(guid);
    // A record that is already a tip is left alone, so repeating the call for the same message
    // writes nothing more.
    if (!stored || stored->msgType == KVMessageTypeSystemTip)
        return;
    stored->msgid = msgid;
    stored->msgType = KVMessageTypeSystemTip;
    // Emptied so that the recalled text does not stay in the record handed to the store.
    stored->content = QString();
    m_links.store->writeRecall(stored);
}

// ---- Sending ----

void KVConversationModel::send(const KVMessageItemPtr &message, qint64 chatType)
{
    // Any type other than 2 is sent as one-to-one. The type comes from the caller here, whereas
    // resend uses that of the current conversation.
    m_links.lines->send(message, chatType == 2 ? 2 : 1);
}

// Whether the data to be sent can still be found. Only pictures and short videos depend on a file:
// first the local path is tried, then the photo library by its identifier. Null answers true, so
// resend tests for null itself.
bool KVConversationModel::hasSendSource(const KVMessageItemPtr &message)
{
    if (!message || (message->msgType != KVMessageTypePicture && message->msgType != KVMessageTypeShortVideo))
        return true;
    const QString path = message->filepath();
    if (!path.isEmpty() && QFileInfo(path).isFile())
        return true;
    if (message->localIdentifier.isEmpty())
        return false;
    const KVPhotoLibrary::Source source = KVPhotoLibrary::source();
    // The library source may have no assetExists function set; calling an empty std::function
    // would throw, so that case answers false.
    return source.assetExists && source.assetExists(message->localIdentifier);
}

bool KVConversationModel::resend(const KVMessageItemPtr &message)
{
    // False tells the caller that nothing was handed to the send line: no message, no guid, or
    // media that can no longer be found.
    if (!message || message->guid.isEmpty() || !hasSendSource(message))
        return false;
    m_links.lines->resend(message, m_chatType == 2 ? 2 : 1);
    return true;
}

void KVConversationModel::cancel(const KVMessageItemPtr &message)
{
    // Only a short video that has not reached the success status is cancelled; other calls do
    // nothing.
    if (!message || message->msgType != KVMessageTypeShortVideo || message->status == KVMessageStatusSuccess)
        return;
    m_links.lines->cancel(message->guid);
}

// ---- Read marks ----

qint64 KVConversationModel::acknowledgedUpTo(const QList<KVMessageItemPtr> &rows)
{
    qint64 largest = 0;
    // Looks only at the last kAcknowledgedTailRows rows. qsizetype is signed, so a shorter list
    // would give a negative start without the max. The result is 0 if no row there has a positive
    // id.
    for (qsizetype i = std::max<qsizetype>(0, rows.size() - kAcknowledgedTailRows); i < rows.size(); ++i)
        if (isMessageOrTip(rows.at(i)))
            largest = std::max(largest, rows.at(i)->msgid);
    return largest;
}

void KVConversationModel::acknowledge(const QList<KVMessageItemPtr> &rows)
{
    if (!m_contact)
        return;
    // Worked out before queueing, because the rows belong to the caller's thread.
    const qint64 largest = acknowledgedUpTo(rows);
    const qint32 id = chatId();
    // The job captures the lines and the centre instead of the model, so it finishes even if the
    // model is destroyed. The notification follows the acknowledgement, so that listeners reading
    // the count find it already cleared.
    backgroundQueue().async([lines = m_links.lines, &center = m_links.center, id, largest] {
        lines->acknowledge(id, largest);
        center.postOnMain(KVMessageCenterDidMessageReadNotification);
    });
}

QList<qsizetype> KVConversationModel::applyReadReceipt(QList<KVMessageItemPtr> &rows, const QVariantMap &info) const
{
    QList<qsizetype> changed;
    // Receipts apply to one-to-one conversations only, and only to the one shown.
    if (m_chatType != 1 || info.value(QStringLiteral("chatId")).toLongLong() != chatId())
        return changed;
    const QString listed = info.value(QStringLiteral("msgids")).toString();
    QSet<qint64> ids;
    for (const QString &id : listed.split(QLatin1Char(','), Qt::SkipEmptyParts))
        ids.insert(id.trimmed().toLongLong());
    // The number of comma-separated parts limits how many rows are marked: "101,102" gives 2, and
    // the scan from the end stops after two. Empty parts and repeated ids raise the limit but not
    // the set of ids, so they only lengthen the scan.
    qint64 remaining = listed.split(QLatin1Char(',')).size();
    const qint64 readTime = info.value(QStringLiteral("readTime")).toLongLong();
    for (qsizetype i = rows.size() - 1; i >= 0 && remaining >= 1; --i) {
        const KVMessageItemPtr row = rows.at(i);
        // Rows already read are not counted off, so an id that was marked earlier makes the scan
        // continue to the top.
        if (!isMessageRow(row) || row->isRead || !ids.contains(row->msgid))
            continue;
        // Changes the shared row object itself, unlike applyRecall, so other holders of the row
        // see it as read too.
        row->isRead = true;
        row->readTime = readTime;
        changed.append(i);
        --remaining;
    }
    return changed;
}

// ---- Voice runs ----

namespace {
// Does not test for null; callers check isMessageRow first.
bool isUnreadReceivedVoice(const KVMessageItemPtr &row)
{
    return row->msgType == KVMessageTypeVoice && !row->isMyMsg && !row->isRead;
}
} // namespace

QList<KVMessageItemPtr> KVConversationModel::voicePlaybackRun(const QList<KVMessageItemPtr> &rows, const KVMessageItemPtr &tapped)
{
    QList<KVMessageItemPtr> run;
    bool from = false;
    for (const KVMessageItemPtr &row : rows) {
        if (!isMessageRow(row))
            continue;
        // Rows are compared by pointer, so tapped must be the object from the list; otherwise the
        // run is empty. The tapped row is included even if read or the user's own, and later rows
        // that do not qualify are skipped: read voice A (tapped), a text, unread voice B gives A
        // and B.
        from = from || row == tapped;
        if (from && (row == tapped || isUnreadReceivedVoice(row)))
            run.append(row);
    }
    return run;
}

QList<KVMessageItemPtr> KVConversationModel::voiceTranslateRun(const QList<KVMessageItemPtr> &rows, const KVMessageItemPtr &message)
{
    if (!message)
        return {};
    QList<KVMessageItemPtr> run{message};
    // An own or already read message is translated alone.
    if (message->isMyMsg || message->isRead)
        return run;
    bool after = false;
    for (const KVMessageItemPtr &row : rows) {
        if (!isMessageRow(row))
            continue;
        if (!after) {
            after = row == message;
            continue;
        }
        // Unlike playback, the run ends at the first message row that is not an unread received
        // voice: unread voice A, a text, unread voice B gives only A. Tips and time rows in
        // between do not end it.
        if (!isUnreadReceivedVoice(row))
            break;
        run.append(row);
    }
    return run;
}

// ---- Draft ----

QString KVConversationModel::storedDraft() const
{
    if (!m_contact)
        return QString();
    const KVChatListItemPtr row = m_links.store->conversationRow(m_contact->groupId);
    // The row's content is a draft only in the draft state; in any other state it is not offered
    // as one.
    return row && row->remindState == KVChatUserRemindStateDraft ? row->content : QString();
}

bool KVConversationModel::isDraftText(const QString &text)
{
    // Two separate tests: text of only blanks or only line breaks is no draft, but a space
    // followed by a line break is neither and counts as one.
    return !text.isEmpty() && !std::all_of(text.cbegin(), text.cend(), isBlank)
           && !std::all_of(text.cbegin(), text.cend(), isLineBreak);
}

void KVConversationModel::saveDraft(const QString &text, const KVMessageItemPtr &lastRow, bool audioChat)
{
    if (!m_contact)
        return;
    const bool isDraft = isDraftText(text);
    KVMessageItemPtr message;
    // A draft is written as a new text message stamped with the current time. Without a draft the
    // last row is used, and with neither an empty text message stands in, so the store always
    // receives a message.
    if (isDraft || !lastRow) {
        message = std::make_shared<KVMessageItem>();
        message->msgType = KVMessageTypeText;
        message->content = isDraft ? text : QString();
        message->msgTime = qint64(platform::Clock::now());
    } else {
        // A copy: the row stays the main thread's.
        message = std::make_shared<KVMessageItem>(*lastRow);
    }
    const auto state = isDraft ? KVChatUserRemindStateDraft : KVChatUserRemindStateNone;
    // Copied for the same reason as the row: the job reads it on another thread.
    const auto contact = std::make_shared<KVContactItem>(*m_contact);
    backgroundQueue().async([store = m_links.store, &center = m_links.center, state, audioChat, contact, message] {
        store->writeLeavingRow(state, audioChat, contact, message);
        // Posted after the write, so a list that reloads on it finds the new row.
        center.postOnMain(KVMessageCenterUpdateChatlistDataNoti);
    });
}

// ---- Counts and lookups ----

qint32 KVConversationModel::unreadCount() const
{
    return m_contact ? m_links.store->unreadCount(chatId()) : 0;
}

KVMessageItemList KVConversationModel::storedMessagesAfter(qint64 msgid) const
{
    // A failed read and no newer messages both give an empty list.
    return m_links.store->messagesAfter(chatId(), msgid).value_or(KVMessageItemList());
}

KVMessageItemPtr KVConversationModel::storedMessage(const QString &guid) const
{
    const KVMessageItemPtr stored = guid.isEmpty() ? nullptr : m_links.store->message(guid);
    // The store looks up by guid alone, so a message of another conversation is found too and is
    // answered as null here.
    return stored && stored->chatId == chatId() ? stored : nullptr;
}

KVContactItemPtr KVConversationModel::contactOf(qint64 groupId, qint64 contactId) const
{
    // Both ids come from the caller, so this also works for other groups and before a conversation
    // is set.
    return m_links.store->contact(groupId, contactId);
}

QList<KVChatListItemPtr> KVConversationModel::conversations() const
{
    // A failed read looks the same as an empty conversation list.
    return m_links.store->conversationRows().value_or(QList<KVChatListItemPtr>());
}

// Runs on the caller's thread, not on the background queue.
void KVConversationModel::storeVoiceText(const KVMessageItemPtr &message) { m_links.store->writeVoiceText(message); }
