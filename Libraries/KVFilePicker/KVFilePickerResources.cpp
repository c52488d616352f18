/*
 * Fetches the picker's pictures from its bundle and its texts from the app's string tables.
 */
#include "KVFilePickerResources.h"

#include "ResBundleHelp.h"

#include <platform/Bundle.h>

QImage kvFilePickerImage(const QString &name) { return bundleKey(QStringLiteral("KVFilePicker"), name); }

QString kvFilePickerText(const QString &key) { return platform::Bundle::main().localizedString(key, key); }
