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
    // Listens on `client` for the player object's PropertiesChanged.
    bool listen(QDBusConnection& client)
    {
        return client.connect(QString(), QStringLiteral("/org/mpris/MediaPlayer2"),
                              QStringLiteral("org.freedesktop.DBus.Properties"),
                              QStringLiteral("PropertiesChanged"), this, SLOT(onChanged(QDBusMessage)));
    }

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

public Q_SLOTS:
    void onChanged(const QDBusMessage& message)
    {
        const QList<QVariant> args = message.arguments();
        if (args.size() == 3 && args[0].toString() == QStringLiteral("org.mpris.MediaPlayer2.Player"))
            changes.push_back(qdbus_cast<QVariantMap>(args[1]));
    }
};

} // namespace sollumo::test
