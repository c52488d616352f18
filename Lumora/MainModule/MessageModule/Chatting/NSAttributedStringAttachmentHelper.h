#pragma once

#include <platform/ui/AttributedString.h>

#include <QImage>
#include <QJsonObject>

class QWidget;

// Building the chat input's attachments into an attributed text. Main thread.

// Inserts an emoji attachment of the type at the index (clamped): its file name is the name,
// its picture the app image "<name>.png".
void attachImageNamed(platform::AttributedString &string, const QString &name, qsizetype index, qint64 type);
// The same at the end.
void attachImageNamed(platform::AttributedString &string, const QString &name, qint64 type);
// Inserts a mention of mention["NAME"] drawn as "@name " in the system font 15, measured within
// (screen width - 140) x 20; with isNeedReplace it takes the place of the character before the
// index (the "@" typed), which callers keep at 1 or more.
void attachATContent(platform::AttributedString &string, const QJsonObject &mention, qsizetype index, qint64 type,
                     bool isNeedReplace);
// A snapshot of the view (see platform::snapshotOfView).
QImage getImageFromView(QWidget *view);
