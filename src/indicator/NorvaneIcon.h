#pragma once

// The program's status-bar icon: the dial with its needle, black on transparent, to be tinted
// like any template icon.

#include <QImage>
#include <QQuickImageProvider>

namespace lumaret {

// 18 × 18 points at two pixels per point. Live: a filled disc with the needle cut out of it;
// otherwise a hollow ring with the needle drawn in.
QImage norvaneIcon(bool live);

// "image://norvane-icon/live" and "image://norvane-icon/idle" for views.
class NorvaneIconProvider final : public QQuickImageProvider {
public:
    static constexpr const char* name = "norvane-icon";
    NorvaneIconProvider() : QQuickImageProvider(QQuickImageProvider::Image) { }
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace lumaret
