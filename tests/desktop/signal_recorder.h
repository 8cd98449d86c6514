#pragma once
// Collects the Player interface's PropertiesChanged signals a client sees.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariantMap>

#include <vector>

namespace sollumo::test {

class SignalRecorder : public QObject {
    Q_OBJECT
public:
    // Listens on `client` for the player object's PropertiesChanged, from
    // the moment it returns.
    bool listen(QDBusConnection& client)
    {
        if (!client.connect(QString(), QStringLiteral("/org/mpris/MediaPlayer2"),
                            QStringLiteral("org.freedesktop.DBus.Properties"),
                            QStringLiteral("PropertiesChanged"), this, SLOT(onChanged(QDBusMessage))))
            return false;
        return rulesHold(client);
    }

    // Listens on `client` for the Player interface's Seeked as well.
    bool listenForSeeked(QDBusConnection& client)
    {
        return client.connect(QString(), QStringLiteral("/org/mpris/MediaPlayer2"),
                              QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Seeked"), this,
                              SLOT(onSeeked(QDBusMessage)))
            && rulesHold(client);
    }

    // The positions (microseconds) of the Seeked signals, in the order they came.
    QList<qlonglong> seeked;

    // The changed properties of each signal, in the order they came.
    std::vector<QVariantMap> changes;

    // The PlaybackStatus values announced, in order.
    QStringList statuses() const
    {
        QStringList out;
        for (const QVariantMap& change : changes) {
            if (change.contains(QStringLiteral("PlaybackStatus")))
                out << change.value(QStringLiteral("PlaybackStatus")).toString();
        }
        return out;
    }

private:
    // Qt sends a match rule without waiting for the bus to take it, and the
    // service sends on another connection: a signal sent before the bus read
    // the rule would be lost. The bus answers one connection's messages in
    // order, so once this call is answered the rules hold.
    static bool rulesHold(QDBusConnection& client)
    {
        const QDBusMessage reply = client.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
        return reply.type() == QDBusMessage::ReplyMessage;
    }

public Q_SLOTS:
    void onSeeked(const QDBusMessage& message)
    {
        if (!message.arguments().isEmpty())
            seeked << message.arguments().first().toLongLong();
    }
    void onChanged(const QDBusMessage& message)
    {
        const QList<QVariant> args = message.arguments();
        if (args.size() == 3 && args[0].toString() == QStringLiteral("org.mpris.MediaPlayer2.Player"))
            changes.push_back(qdbus_cast<QVariantMap>(args[1]));
    }
};

} // namespace sollumo::test
