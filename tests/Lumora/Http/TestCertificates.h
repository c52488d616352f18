#pragma once

#include <QByteArray>

// A certificate authority made for these tests only, and a server certificate it signed for
// 127.0.0.1 (valid 2000 to 2100). Nothing outside the tests trusts them.
namespace testcerts {
QByteArray caCertificatePem();
QByteArray serverCertificatePem();
QByteArray serverPrivateKeyPem();
} // namespace testcerts
