#pragma once

#include <QUrl>

namespace lumaret {

// True for https, or http to a loopback host (127.0.0.0/8, ::1, "localhost"): the only addresses
// the program sends tokens to, opens in the browser or offers as links.
bool isSecureOrLoopback(const QUrl& url);
bool isLoopbackHost(const QString& host);

// Opens addresses in the user's browser.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Refuses (logs, returns false) anything but https or loopback http.
    bool open(const QUrl& url);

    static UrlOpener& shared();
    static UrlOpener* setShared(UrlOpener* opener);

protected:
    virtual bool openChecked(const QUrl& url) = 0;
};

class DesktopUrlOpener final : public UrlOpener {
protected:
    bool openChecked(const QUrl& url) override;
};

} // namespace lumaret
