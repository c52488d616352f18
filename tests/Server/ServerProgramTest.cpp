// The built lumora-server program itself, started from a config as a process of its own: what only
// the program's own start-up decides (its application object) shows here and nowhere in-process,
// where the tests' graphical application object stands in for it.
#include "ChildProcess.h"

#include <TestSupport.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>

namespace {

const QString kProgramAk = QStringLiteral("program-test-access-key");
const QString kProgramMcode = QStringLiteral("24681357");

struct ProgramAnswer {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

ProgramAnswer fetch(const QString &url)
{
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(url)));
    EXPECT_TRUE(testsupport::waitUntil([reply] { return reply->isFinished(); }, 60000)) << qPrintable(url);
    ProgramAnswer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->rawHeader("Content-Type"),
                         reply->readAll()};
    reply->deleteLater();
    return answer;
}

class ServerProgramTest : public ::testing::Test {
protected:
    // Starts the program on a config of this folder, in the environment of a server with no
    // display (nothing names a platform); the address of its HTTP side, empty when it did not say.
    QString start()
    {
        QFile config(dir.filePath(QStringLiteral("server.json")));
        EXPECT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral(R"({"port": 0, "httpPort": 0, "staticMap": {"ak": "%1", "mcode": "%2"}})")
                         .arg(kProgramAk, kProgramMcode)
                         .toUtf8());
        config.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        if (!process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/lumora-server"),
                           {config.fileName()}, env)) {
            ADD_FAILURE() << process.errorString().toStdString();
            return {};
        }
        static const QRegularExpression started(QStringLiteral("HTTP (http://\\S+)\\n"));
        QRegularExpressionMatch match;
        testsupport::waitUntil(
            [&] {
                output += QString::fromUtf8(process.readAllOutput());
                match = started.match(output);
                return match.hasMatch() || !process.isRunning();
            },
            60000);
        EXPECT_TRUE(match.hasMatch()) << "the program did not start: " << output.toStdString();
        return match.captured(1);
    }

    QTemporaryDir dir;
    testsupport::ChildProcess process;
    QString output;
};

} // namespace

// Road names are drawn from zoom 15 on: text, which needs the font database of a graphical
// application object; every zoom gets its picture and the program goes on serving.
TEST_F(ServerProgramTest, MapsOfEveryZoomAreDrawnAndTheProgramLivesOn)
{
    const QString base = start();
    ASSERT_FALSE(base.isEmpty());
    for (const int zoom : {3, 11, 14, 15, 16, 17, 18, 19}) {
        SCOPED_TRACE(zoom);
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("ak"), kProgramAk);
        query.addQueryItem(QStringLiteral("mcode"), kProgramMcode);
        query.addQueryItem(QStringLiteral("center"), QStringLiteral("116.404,39.915"));
        query.addQueryItem(QStringLiteral("width"), QStringLiteral("320"));
        query.addQueryItem(QStringLiteral("height"), QStringLiteral("200"));
        query.addQueryItem(QStringLiteral("zoom"), QString::number(zoom));
        const auto answer = fetch(base + QStringLiteral("/staticimage/v2?") + query.toString(QUrl::FullyEncoded));
        EXPECT_EQ(answer.status, 200) << answer.body.left(200).constData();
        EXPECT_EQ(answer.contentType, "image/png");
        EXPECT_TRUE(answer.body.startsWith("\x89PNG\r\n\x1a\n"));
        EXPECT_EQ(QImage::fromData(answer.body, "PNG").size(), QSize(320, 200));
        ASSERT_TRUE(process.isRunning()) << QString::fromUtf8(process.readAllOutput()).toStdString();
    }
    // The keys of the config are the ones asked for.
    const auto refused = fetch(base + QStringLiteral("/staticimage/v2?ak=Tq9rWm2XaPz7LnB4cYs8KdF3hJ6uVe1G&mcode=60387259&center=1,1"));
    EXPECT_EQ(refused.status, 403);
    EXPECT_TRUE(process.isRunning());
}

// The program tells the call room service's address for the app's settings (scripts/run writes
// it as "conference.server"): its host, its own UDP port and the server's public key, no ticket.
TEST_F(ServerProgramTest, TellsTheCallRoomServiceAddress)
{
    ASSERT_FALSE(start().isEmpty());
    static const QRegularExpression rooms(QStringLiteral("calls UDP ([0-9.]+):(\\d+)\\n.*call rooms (\\S+)\\n"),
                                          QRegularExpression::DotMatchesEverythingOption);
    QRegularExpressionMatch match;
    testsupport::waitUntil(
        [&] {
            output += QString::fromUtf8(process.readAllOutput());
            match = rooms.match(output);
            return match.hasMatch();
        },
        60000);
    ASSERT_TRUE(match.hasMatch()) << output.toStdString();
    const QStringList parts = match.captured(3).split(u':');
    ASSERT_EQ(parts.size(), 3) << qPrintable(match.captured(3));
    EXPECT_EQ(parts[0], match.captured(1));
    EXPECT_EQ(parts[1], match.captured(2));
    QFile pub(dir.filePath(QStringLiteral("server.pub")));
    ASSERT_TRUE(pub.open(QIODevice::ReadOnly));
    const QByteArray key = QByteArray::fromBase64(pub.readAll().trimmed());
    EXPECT_EQ(key.size(), 32);
    EXPECT_EQ(QByteArray::fromBase64(parts[2].toLatin1(), QByteArray::Base64UrlEncoding), key);
}
