/*
 * Filters web addresses by scheme and host before one reaches the user's browser. open() runs the
 * check and only then calls the virtual openChecked(), so an opener installed through setShared()
 * sits behind the same filter as the desktop one.
 */
#include "platform/UrlOpener.h"

#include "platform/Shared.h"
#include "platform/SystemLog.h"

#include <QDesktopServices>
#include <QHostAddress>

namespace lumaret {

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

bool isSecureOrLoopback(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

bool UrlOpener::open(const QUrl& url)
{
    if (!isSecureOrLoopback(url)) {
        // Just the scheme and host are logged, so a token in the path or query stays out of the
        // log.
        SystemLog::shared().write(QStringLiteral("refused to open an address that is not https: %1")
                                      .arg(url.scheme() + QStringLiteral("://") + url.host()));
        return false;
    }
    return openChecked(url);
}

bool DesktopUrlOpener::openChecked(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

UrlOpener& UrlOpener::shared()
{
    if (auto* o = SharedSlot<UrlOpener>::get())
        return *o;
    static DesktopUrlOpener system;
    return system;
}

UrlOpener* UrlOpener::setShared(UrlOpener* opener)
{
    return SharedSlot<UrlOpener>::set(opener);
}

} // namespace lumaret
