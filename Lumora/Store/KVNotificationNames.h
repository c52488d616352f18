#pragma once

#include "KVMessageItem.h"
#include "KVNoticeMessageItem.h"

#include <QList>
#include <QMetaType>
#include <QString>

// The app-wide notifications of the message pipeline and of the forced sign-out, beside the
// records their objects carry, so that whoever posts and whoever observes them share one low
// header. Each is posted on the main thread; a record object is handed over (the poster keeps
// no reference to it afterwards).

// A received chat message was stored with its conversation row; object: its KVMessageItemPtr.
inline const QString KVMessageCenterDidReceivedMessageNoti = QStringLiteral("KVMessageCenterDidReceivedMessageNoti");
// A received notice was stored with its conversation row; object: its KVNoticeMessageItemPtr.
inline const QString KVMessageCenterDidReceivedNoticeMessageNoti = QStringLiteral("KVMessageCenterDidReceivedNoticeMessageNoti");
// A recall was stored; object: the recall's KVMessageItemPtr.
inline const QString QNNotificationRevokeMessage = QStringLiteral("QNNotificationRevokeMessage");
// Call signalling; object: the event's content QJsonObject.
inline const QString QNNotificationKeyForVideoCallbackNoti = QStringLiteral("QNNotificationKeyForVideoCallbackNoti");
// The list of past calls is to be reloaded; no object.
inline const QString KVMessageCenterOfRefreshCallListNotification = QStringLiteral("KVMessageCenterOfRefreshCallListNotification");
// The signed-in user's information is being reloaded; no object.
inline const QString KVMessageCenterOfRefreshUserInfo = QStringLiteral("KVMessageCenterOfRefreshUserInfo");
// The server accepted an outgoing message; no object.
inline const QString KVMessageCenterDidSendMessageCallback = QStringLiteral("KVMessageCenterDidSendMessageCallback");
// A message sync run ended; object: QList<KVMessageItemPtr>, the chat messages it stored.
inline const QString KVMessageCenterSyncChatlistDataFinishNoti = QStringLiteral("KVMessageCenterSyncChatlistDataFinishNoti");
// The account must sign out (session ended, signed in elsewhere, app too old); object: none,
// or the text to show.
inline const QString KVUserDidExistForReqErrorNotification = QStringLiteral("KVUserDidExistForReqErrorNotification");

Q_DECLARE_METATYPE(KVMessageItemPtr)
Q_DECLARE_METATYPE(KVNoticeMessageItemPtr)

// The chat screen wrote its conversation row on leaving the chat (draft mark, last message); no
// object.
inline const QString KVMessageCenterUpdateChatlistDataNoti = QStringLiteral("KVMessageCenterUpdateChatlistDataNoti");
// Observed by the conversation list; nothing in the app posts these.
inline const QString KVContactOfUserInfoDidChangedNoti = QStringLiteral("KVContactOfUserInfoDidChangedNoti");
inline const QString KVMessageCenterMessageIsReadNoti = QStringLiteral("KVMessageCenterMessageIsReadNoti");
inline const QString KVContactOfUserSyncDoneNoti = QStringLiteral("KVContactOfUserSyncDoneNoti");
inline const QString KVIMClientNetworkDisableNotification = QStringLiteral("KVIMClientNetworkDisableNotification");
