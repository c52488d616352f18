#pragma once

#include "KVWebImageOptions.h"

#include <QImage>
#include <QString>
#include <QUrl>

#include <functional>

namespace platform {
class ImageView;
}

// Small helpers the message cells share. Main thread.
namespace qnmessagecell {

// The width of the main screen's bounds, read when a size is computed.
double screenWidth();
// The bubble's distance from the row's top: 26 for another's message in a group chat (room for
// the sender's name), 8 otherwise.
double bubbleTopInset(bool isMyMessage, qint64 chatType);
// An app picture by name (null when missing).
QImage imageNamed(const QString &name);
// Message pictures load only from web addresses: http and https with a host.
bool isWebImageURL(const QUrl &url);
// Loads a web address into the view (placeholder first); any other address only shows the
// placeholder, and the completion hears a failure.
void loadWebImage(platform::ImageView *view, const QUrl &url, const QImage &placeholder,
                  const std::function<void(const QImage &image)> &completed = {},
                  KVWebImageOptions options = KVWebImageOption::RetryFailed);

// A tapped phone number: its spaces removed, handed to the system as a tel:// address.
void openPhoneLink(const QString &number);

} // namespace qnmessagecell
