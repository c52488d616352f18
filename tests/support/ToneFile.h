#pragma once

#include <QString>

namespace testsupport {

// Writes a sine tone of the given pitch to path as the recorder writes voices (16 kHz mono
// AAC); the test fails (non-fatally) when it cannot be written. Answers path.
QString writeToneAac(const QString &path, double hz, double seconds = 1.0);

} // namespace testsupport
