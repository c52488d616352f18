#pragma once

#include "KVChatListItem.h"
#include "KVConversationLinks.h"
#include "KVMessageItem.h"
#include "KVScreenLinks.h"

#include <QString>

#include <memory>

namespace platform {
class Application;
class Keyboard;
class NotificationCenter;
class UserDefaults;
} // namespace platform
class KVAppSettings;
class KVChatLoadManager;
class KVDocumentManager;
class KVKeyboardManager;
class KVLocalizedHelper;
class KVPhotoPickerThumbnails;
class QNMessageCellGestureManager;
class QNSendMessageManagerDelegate;

// What the message screens ask of the signed-in account beyond a conversation's links: the read
// marks, the send lines' delegate, the pushed-message parser's state and the documents the file
// picker reads.
class KVChatAccount {
public:
    virtual ~KVChatAccount() = default;
    // Read marks (any thread): a message read by the user, to be receipted.
    virtual void markRead(const KVMessageItemPtr &message) = 0;
    // Read marks (any thread): the row's unread count cleared and arrival acknowledged up to the
    // message id; the category tells conversations from notices.
    virtual void clearUnread(qint32 chatId, qint64 upToMsgid, quint64 categoryType) = 0;
    // Send lines (main thread): the one screen told of every send's progress.
    virtual QNSendMessageManagerDelegate *sendDelegate() = 0;
    virtual void setSendDelegate(QNSendMessageManagerDelegate *delegate) = 0;
    // The parser's state (any thread): 0 while a sync holds it, 1 while it parses.
    virtual qint64 parserState() = 0;
    // The account's document manager (main thread), asked at each pick.
    virtual KVDocumentManager &documents() = 0;
};

// What the message screens (the chat screen and its layers, the conversation list, the notice
// list) are made with: the conversation's links and the account's, both reaching the account
// current at each call, the process's services they use, and the links of the screens they open
// beyond the message screens (a notice's web page). Whoever builds a screen hands these in (the
// application object makes them, KVApp::chatLinks); a test may hand its own. The services
// outlive every screen; the account links are shared, as work a screen queued may outlive it.
struct KVChatLinks {
    KVConversationLinks conversation;
    std::shared_ptr<KVChatAccount> account;

    platform::NotificationCenter &center;
    platform::UserDefaults &defaults;
    platform::Application &application;
    // The stand-in soft keyboard, and the manager that keeps text fields clear of it.
    platform::Keyboard &keyboard;
    KVKeyboardManager &keyboardManager;
    KVLocalizedHelper &strings;
    KVAppSettings &settings;
    // The one receiver of the bubble cells' gestures.
    QNMessageCellGestureManager &gestures;
    // Voice downloads.
    KVChatLoadManager &voiceLoads;
    // The photo library's thumbnails (the input bar's recent-photo tip).
    KVPhotoPickerThumbnails &thumbnails;
    // What the other screens they open are made with (the same application object's).
    KVScreenLinks screens;
};
