#pragma once

#include <QByteArray>

// A self-signed server certificate for "localhost" and 127.0.0.1 made for the web page tests
// (valid until 2126). Only these tests trust it, by pinning it in platform::WebView.
namespace webtestcert {
QByteArray certificatePem();
QByteArray privateKeyPem();
} // namespace webtestcert
