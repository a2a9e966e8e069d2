#include "platform/MotionPreference.h"

#include "platform/Shared.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>

namespace lumaret {

namespace {
const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString settingsNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

// The portal's older Read wraps the value in a second variant; unwrap any depth.
QVariant unwrap(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

std::optional<bool> asBool(const QVariant& value)
{
    const QVariant v = unwrap(value);
    if (v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}
} // namespace

// Receives the portal's SettingChanged signal for the one key we keep.
class PortalMotionPreference::Watcher : public QObject {
    Q_OBJECT
public:
    explicit Watcher(std::optional<bool>* target) : target_(target) { }

public slots:
    void settingChanged(const QString& ns, const QString& key, const QDBusVariant& value)
    {
        if (ns != settingsNamespace || key != animationsKey)
            return;
        if (const auto enabled = asBool(value.variant()))
            *target_ = enabled;
    }

private:
    std::optional<bool>* target_;
};

PortalMotionPreference::PortalMotionPreference(std::optional<QDBusConnection> bus)
    : bus_(std::move(bus))
{
    watcher_ = new Watcher(&animationsEnabled_);
    // The slot's argument types are looked up by name, so the variant type must be known first.
    qRegisterMetaType<QDBusVariant>();
    this->bus().connect(service, path, settingsInterface, QStringLiteral("SettingChanged"), watcher_,
                        SLOT(settingChanged(QString,QString,QDBusVariant)));
}

PortalMotionPreference::~PortalMotionPreference()
{
    bus().disconnect(service, path, settingsInterface, QStringLiteral("SettingChanged"), watcher_,
                     SLOT(settingChanged(QString,QString,QDBusVariant)));
    delete watcher_;
}

QDBusConnection PortalMotionPreference::bus() const
{
    return bus_ ? *bus_ : QDBusConnection::sessionBus();
}

bool PortalMotionPreference::reduceMotion()
{
    if (!animationsEnabled_) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, settingsInterface, QStringLiteral("Read"));
        call << settingsNamespace << animationsKey;
        // Only the first read may start the portal; later ones, asked from views as they appear,
        // never wait for a portal that is not running.
        call.setAutoStartService(!askedOnce_);
        askedOnce_ = true;
        const QDBusMessage reply = bus().call(call, QDBus::Block, callTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return false; // asked again next time: the portal may start later
        animationsEnabled_ = asBool(reply.arguments().constFirst());
        if (!animationsEnabled_)
            return false;
    }
    return !*animationsEnabled_;
}

MotionPreference& MotionPreference::shared()
{
    if (auto* p = SharedSlot<MotionPreference>::get())
        return *p;
    static PortalMotionPreference system;
    return system;
}

MotionPreference* MotionPreference::setShared(MotionPreference* preference)
{
    return SharedSlot<MotionPreference>::set(preference);
}

} // namespace lumaret

#include "MotionPreference.moc"
