// The private session bus the desktop-service tests stand on: a service the test registers is
// reached by a client of the process's session bus, and nothing of it outlives the fixture.
#include "PrivateSessionBus.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QObject>

namespace {

class EchoService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.lumora.Test.Echo")
public:
    QStringList heard;
public slots:
    QString Echo(const QString &text)
    {
        heard.append(text);
        return text.toUpper();
    }
};

// A client as the app makes one: from the process's session bus address.
QDBusConnection clientConnection(const QString &name)
{
    return QDBusConnection::connectToBus(QString::fromUtf8(qgetenv("DBUS_SESSION_BUS_ADDRESS")), name);
}

} // namespace

TEST(PrivateSessionBus, AServiceOfTheTestAnswersAClientOfTheSessionBusUntilTheBusStops)
{
    const QByteArray before = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const bool hadBefore = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    EchoService service;
    {
        testsupport::PrivateSessionBus bus;
        ASSERT_TRUE(bus.isRunning()) << qPrintable(bus.problem());
        EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), bus.address().toUtf8());
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.lumora.Test.Echo"), QStringLiteral("/Echo"), &service))
            << qPrintable(bus.problem());

        QDBusConnection client = clientConnection(QStringLiteral("echo-client"));
        ASSERT_TRUE(client.isConnected()) << qPrintable(client.lastError().message());
        // Asked asynchronously, as the app asks: the service lives on this (the main) thread, so
        // anything that waits for an answer here (QDBusInterface's introspection too) would
        // wait out the bus's time-out.
        auto echo = [&](const QString &text) {
            QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.lumora.Test.Echo"), QStringLiteral("/Echo"),
                                                           QStringLiteral("org.lumora.Test.Echo"), QStringLiteral("Echo"));
            m << text;
            return client.asyncCall(m);
        };
        QDBusPendingCall call = echo(QStringLiteral("ping"));
        ASSERT_TRUE(testsupport::waitUntil([&] { return call.isFinished(); }));
        QDBusPendingReply<QString> reply = call;
        ASSERT_TRUE(reply.isValid()) << qPrintable(reply.error().message());
        EXPECT_EQ(reply.value(), QStringLiteral("PING"));
        EXPECT_EQ(service.heard, QStringList{QStringLiteral("ping")});

        // Nothing of the machine is activated on this bus: an unknown name has no owner.
        QDBusReply<bool> owned = client.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"));
        ASSERT_TRUE(owned.isValid());
        EXPECT_FALSE(owned.value());

        // The name given up: callers get an error, not the service.
        bus.unregisterService(QStringLiteral("org.lumora.Test.Echo"), QStringLiteral("/Echo"));
        QDBusPendingCall gone = echo(QStringLiteral("again"));
        ASSERT_TRUE(testsupport::waitUntil([&] { return gone.isFinished(); }));
        EXPECT_TRUE(gone.isError());
        EXPECT_EQ(service.heard.size(), 1);

        // The bus stopped: the client is cut off.
        bus.stop();
        EXPECT_FALSE(bus.isRunning());
        ASSERT_TRUE(testsupport::waitUntil([&] { return !client.isConnected(); }));
        QDBusConnection::disconnectFromBus(QStringLiteral("echo-client"));
    }
    // The process's own address is back.
    EXPECT_EQ(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), hadBefore);
    EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), before);
}

#include "PrivateSessionBusTest.moc"
