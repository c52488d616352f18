/*
 * Sets up the shared ground for the message cell tests: known process-wide state before each test,
 * helpers that build messages and lay cells out, and a delegate that turns callbacks into
 * comparable strings. A test builds a message, adjusts its fields and hands it to bind(), which
 * configures the cell, asks the row height rule for a height and lays the cell out at it; frames
 * are meaningful only after that. Screen, account, language and caches live in shared objects, so
 * what SetUp puts in place TearDown takes away again, or it would reach the next test.
 */
#pragma once

#include "KVAccountManager.h"
#include "KVAppSettings.h"
#include "KVChatCache.h"
#include "KVContactItem.h"
#include "KVLocalizedHelper.h"
#include "KVMessageItem.h"
#include "QNBaseMessageCell.h"
#include "QNChatMessageCellDelegate.h"
#include "QNTableViewCellUtility.h"

#include <TestSupport.h>
#include <platform/Bundle.h>
#include <platform/Device.h>
#include <platform/ui/View.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <optional>

// Records what the cells tell their delegate, as "event:guid[:detail]".
class CellEventSpy : public QNChatMessageCellDelegate {
public:
    // In the order of the calls, so a test can compare the whole list and catch a doubled or
    // missing callback.
    QStringList events;
    // The rectangle of the latest long press, kept apart because the event text does not carry it.
    QRectF longPressRect;

    static QString guidOf(const KVMessageItemPtr &m) { return m ? m->guid : QStringLiteral("-"); }

    void messageCellDidClickAvatorView(bool own, qint64 chatType, const KVMessageItemPtr &m) override
    {
        // Flags are written as 1 or 0: a click on the own avatar of message m1 in chat type 2
        // gives "avatar:m1:1:2".
        events << QStringLiteral("avatar:%1:%2:%3").arg(guidOf(m)).arg(own).arg(chatType);
    }
    void messageCellDidLongPressAvatorView(const KVMessageItemPtr &m, qint64 chatType) override
    {
        events << QStringLiteral("avatarLong:%1:%2").arg(guidOf(m)).arg(chatType);
    }
    void messageCellDidSingleTap(const KVMessageItemPtr &m, QNBaseMessageCell *) override
    {
        events << QStringLiteral("tap:") + guidOf(m);
    }
    void messageCellDidSingleTapApplyMessage(const KVMessageItemPtr &m) override { events << QStringLiteral("quote:") + guidOf(m); }
    void messageCellDidDoubleTap(const KVMessageItemPtr &m, bool translate) override
    {
        events << QStringLiteral("double:%1:%2").arg(guidOf(m)).arg(translate);
    }
    void messageCellDidClickTranslateAudioMessage(const KVMessageItemPtr &m, const platform::IndexPath &i) override
    {
        events << QStringLiteral("toText:%1:%2").arg(guidOf(m)).arg(i.row);
    }
    void messageCellDidLongPress(QNBaseMessageCell *cell, const platform::IndexPath &i, const QRectF &rect) override
    {
        // The guid is read from the cell itself, so the event shows which message the cell holds
        // at that moment.
        events << QStringLiteral("long:%1:%2").arg(guidOf(cell->message())).arg(i.row);
        longPressRect = rect;
    }
    void messageCellDidClickResendBtn(const KVMessageItemPtr &m) override { events << QStringLiteral("resend:") + guidOf(m); }
    void messageCellDidClicCancelBtn(const KVMessageItemPtr &m) override { events << QStringLiteral("cancel:") + guidOf(m); }
    void messageCellDidRetryTranslate(const KVMessageItemPtr &m, const platform::IndexPath &i) override
    {
        events << QStringLiteral("retry:%1:%2").arg(guidOf(m)).arg(i.row);
    }
};

// The app's settings file with that content, read again (none: the file removed).
inline void writeAppSettingsFile(const std::optional<QJsonObject> &settings)
{
    if (!settings) {
        QFile::remove(KVAppSettings::settingsPath());
    } else {
        // Opening a file for writing creates the file but not its folders.
        QDir().mkpath(QFileInfo(KVAppSettings::settingsPath()).absolutePath());
        QFile file(KVAppSettings::settingsPath());
        // A failed ASSERT leaves only this function, before the reload; the calling test runs on
        // unless it checks for fatal failures.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(*settings).toJson());
    }
    // The QFile above is closed at the end of its block, so the content is on disk before it is
    // read back.
    KVAppSettings::shared().reload();
}

// Cells on a 375-point phone, with a signed-in user 1001 and the contact of chat 500 cached.
class MessageCellTest : public ::testing::Test {
protected:
    static constexpr double kWidth = 375;
    static constexpr qint64 kChat = 500;
    static constexpr qint32 kUid = 1001;

    void SetUp() override
    {
        platform::ScreenMetrics screen;
        screen.size = QSizeF(kWidth, 812);
        platform::Device::current().setScreen(screen);
        auto account = std::make_shared<KVAccount>();
        account->uid = kUid;
        KVAccountManager::sharedManager().setAccount(account);
        // The texts are checked in Chinese, the keys themselves.
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
        contact = std::make_shared<KVContactItem>();
        contact->setNickname(QStringLiteral("王译员"));
        contact->groupId = kChat;
        KVChatCache::shared().chatUserCache().removeAllObjects();
        // Contacts are keyed by the chat id as decimal text, here "500".
        KVChatCache::shared().chatUserCache().setObject(contact, QString::number(kChat));
    }
    void TearDown() override
    {
        KVChatCache::shared().chatUserCache().removeAllObjects();
        // SetUp puts nothing in this cache; tests store pictures in it by guid.
        KVChatCache::shared().msgImageCache().removeAllObjects();
        KVAccountManager::sharedManager().setAccount(nullptr);
        KVLocalizedHelper::shared().setBundle(nullptr);
        platform::Device::current().reset();
    }

    // A message with a guid of its own unless one is given (the display cache keeps texts by guid).
    static KVMessageItemPtr message(KVMessageType type, bool own, const QString &guid = {})
    {
        // Static, so the numbers run on across tests in the same process and a generated guid does
        // not come twice.
        static int serial = 0;
        auto m = std::make_shared<KVMessageItem>();
        m->msgType = type;
        m->isMyMsg = own;
        m->guid = guid.isEmpty() ? QStringLiteral("m%1").arg(++serial) : guid;
        m->chatId = kChat;
        m->fromId = own ? kUid : 20002;
        m->content = QStringLiteral("你好");
        return m;
    }

    // Binds the message and lays the cell out at its row's height; answers the height.
    static double bind(QNBaseMessageCell &cell, const KVMessageItemPtr &m, qint64 chatType, bool editing = false,
                       qint64 row = 0)
    {
        // The cell is configured before it is measured and placed. Widgets take whole sizes, hence
        // the rounded height, while the frame gets the exact one. The content view is then sized
        // by hand, and the second pass lays its contents out in the final row.
        cell.configChateMessageCell(m, platform::IndexPath{0, row}, chatType, editing);
        const double height = QNTableViewCellUtility::heightForRowWithMessage(m, chatType);
        cell.resize(int(kWidth), qRound(height));
        cell.setFrame(QRectF(0, 0, kWidth, height));
        cell.layoutIfNeeded();
        cell.contentView()->resize(int(kWidth), qRound(height));
        cell.layoutIfNeeded();
        return height;
    }

    static QImage picture(const QString &name) { return platform::Bundle::main().imageNamed(name); }
    // Same pixels (the cells may mark pictures as stretchable).
    static bool samePicture(const QImage &a, const QImage &b)
    {
        // Both sides are brought to one pixel format, so a difference in storage alone does not
        // count. Two null pictures do not match.
        return !a.isNull() && !b.isNull() && a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
    }
    // Views sit on whole points; half points of a layout round either way.
    static bool nearRect(const QRectF &a, const QRectF &b, double tolerance = 1.0)
    {
        // The tolerance applies to each edge position and size separately: with 1.0, a left edge
        // and a width each off by 1 pass although the right edge is off by 2.
        return qAbs(a.left() - b.left()) <= tolerance && qAbs(a.top() - b.top()) <= tolerance
            && qAbs(a.width() - b.width()) <= tolerance && qAbs(a.height() - b.height()) <= tolerance;
    }
    // Asks whether the view would be visible if the root were, since bind() never shows the cell
    // on screen. A null view counts as not shown.
    static bool shown(const QWidget *view, const QWidget *root) { return view && view->isVisibleTo(root); }

    KVContactItemPtr contact;
};
