#pragma once

#include <QImage>
#include <QString>

// A picture of the library's own resource bundle ("KVFilePicker.bundle"); null when missing.
QImage kvFilePickerImage(const QString &name);
// The text of a key in the app's string tables for the language in use.
QString kvFilePickerText(const QString &key);
