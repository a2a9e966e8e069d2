#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QString>
#include <QVariantList>

namespace lumaret {

// One accessible object on the accessibility bus: the connection that owns it and its path.
struct AtSpiElement {
    QString service;
    QString path;
    bool operator==(const AtSpiElement&) const = default;
};

// The accessibility (AT-SPI2) bus. Every call carries a time-out of 0.25 s, so an unresponsive
// app costs at most that per request. Safe from any thread.
namespace AtSpiBus {

inline constexpr int kTimeoutMs = 250;

inline const QString kRegistry = QStringLiteral("org.a11y.atspi.Registry");
inline const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
inline const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
inline const QString kDocument = QStringLiteral("org.a11y.atspi.Document");

// The bus connection, made on first use (AT_SPI_BUS_ADDRESS, else asked of the session bus's
// org.a11y.Bus) and made again after it drops; not connected when no bus can be reached.
QDBusConnection connection();

QDBusPendingCall callAsync(const AtSpiElement& element, const QString& interface, const QString& method,
                           const QVariantList& args = {});
QDBusMessage call(const AtSpiElement& element, const QString& interface, const QString& method,
                  const QVariantList& args = {});

// How a failed call reads: the object or its app is gone, the object lacks what was asked, or
// anything else (a time-out, a broken bus).
enum class Failure { gone, unsupported, other };
Failure failureOf(const QDBusMessage& reply);

// The process of a connection on the bus; 0 when unknown.
qint64 processOf(const QString& service);

} // namespace AtSpiBus

} // namespace lumaret
