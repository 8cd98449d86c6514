#pragma once
// What the media-control tests share: a private session bus with the service
// on one connection and a desktop shell's client on another, calls and
// property reads made the way a shell makes them, and the failures the
// service's actions report through the guard.

#include "exceptions.h"
#include "guard.h"
#include "mpris_service.h"
#include "private_bus.h"
#include "signal_recorder.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace sollumo::test {

inline const QString kMprisRoot = QStringLiteral("org.mpris.MediaPlayer2");
inline const QString kMprisPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
inline const QString kDBusProperties = QStringLiteral("org.freedesktop.DBus.Properties");

class MprisBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        server = std::make_unique<QDBusConnection>(bus.connect(QStringLiteral("server")));
        client = std::make_unique<QDBusConnection>(bus.connect(QStringLiteral("client")));
        ASSERT_TRUE(server->isConnected());
        ASSERT_TRUE(client->isConnected());
        previousSink = sollumo::setExceptionSink([this](std::exception_ptr failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const sollumo::Exception& e) {
                reported << e.message();
            } catch (...) {
                reported << QStringLiteral("?");
            }
        });
    }
    void TearDown() override
    {
        sollumo::setExceptionSink(previousSink);
        service.reset();
    }

    // Registers the service on the server connection and records what the
    // client receives from it.
    void startService(sollumo::mpris::Callbacks callbacks)
    {
        service = std::make_unique<sollumo::mpris::MprisService>(std::move(callbacks), *server);
        ASSERT_TRUE(service->isRegistered());
        ASSERT_TRUE(recorder.listen(*client));
    }

    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& args = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QString::fromLatin1(sollumo::mpris::MprisService::kBusName),
            QString::fromLatin1(sollumo::mpris::MprisService::kObjectPath), interface, method);
        message.setArguments(args);
        QDBusPendingCall pending = client->asyncCall(message);
        EXPECT_TRUE(waitUntil([&] { return pending.isFinished(); })) << method.toStdString();
        return pending.reply();
    }
    // A transport method of the Player interface, answered without an error.
    void callPlayer(const char* method)
    {
        const QDBusMessage reply = call(kMprisPlayer, QString::fromLatin1(method));
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << method;
    }
    QVariant property(const QString& interface, const QString& name)
    {
        const QDBusMessage reply = call(kDBusProperties, QStringLiteral("Get"), {interface, name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }
    QVariantMap metadata() { return qdbus_cast<QVariantMap>(property(kMprisPlayer, QStringLiteral("Metadata"))); }
    // A round trip through the service: the actions queued by earlier calls
    // have run, and every signal it sent before has arrived, once it is
    // answered.
    void sync() { call(kDBusProperties, QStringLiteral("Get"), {kMprisRoot, QStringLiteral("Identity")}); }

    PrivateBus bus;
    std::unique_ptr<QDBusConnection> server;
    std::unique_ptr<QDBusConnection> client;
    std::unique_ptr<sollumo::mpris::MprisService> service;
    SignalRecorder recorder;
    QStringList reported;
    sollumo::ExceptionSink previousSink;
};

} // namespace sollumo::test
