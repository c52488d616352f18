// The web view's trusted server certificates come as PEM text or DER and are kept as DER, the
// form the engine's certificate is compared in; what holds no certificate is dropped.
#include "WebTestCertificate.h"

#include <platform/web/WebView.h>

#include <gtest/gtest.h>

#include <QSslCertificate>

TEST(WebTrustedCertificates, KeptAsDerWhateverTheirForm)
{
    const QByteArray pem = webtestcert::certificatePem();
    const QByteArray der = QSslCertificate(pem, QSsl::Pem).toDer();
    ASSERT_FALSE(der.isEmpty());
    QByteArray crlf = pem;
    crlf.replace("\n", "\r\n");

    struct Case {
        const char *name;
        QList<QByteArray> given;
        QList<QByteArray> kept;
    };
    const QList<Case> cases = {
        {"PEM", {pem}, {der}},
        {"PEM with CR LF line ends", {crlf}, {der}},
        {"PEM after a text", {"subject=CN = localhost\n" + pem}, {der}},
        {"DER", {der}, {der}},
        {"a private key", {webtestcert::privateKeyPem()}, {}},
        {"PEM whose body is not base64", {"-----BEGIN CERTIFICATE-----\n#not base64#\n-----END CERTIFICATE-----\n"}, {}},
        {"PEM without its end", {pem.left(pem.indexOf("-----END"))}, {}},
        {"one good among bad ones", {"-----BEGIN CERTIFICATE-----\n", pem, webtestcert::privateKeyPem()}, {der}},
        {"none", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform::WebView::setTrustedServerCertificates(c.given);
        EXPECT_EQ(platform::WebView::trustedServerCertificates(), c.kept);
    }
    platform::WebView::setTrustedServerCertificates({});
}
