#pragma once

#include <QByteArray>
#include <QString>

namespace testsupport {

// A voice file as the app records them (16 kHz mono AAC in MPEG-4 audio) of a text spoken by
// espeak-ng in one of its voices ("en-us", "en-us+f2", "cmn"...; further espeak-ng options may
// follow the name: "en-us -s 150"), made at test time in the test's home. The path, or a null string with the reason (espeak-ng missing: scripts/install-deps
// installs it for the tests).
QString spokenVoiceFile(const QString &text, const QString &voice, const QString &name, QString *error);

} // namespace testsupport
