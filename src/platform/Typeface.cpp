#include "platform/Typeface.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace lumaret {

void Typeface::install()
{
    const QString name = QString::fromLatin1(preferred);
    if (!QFontDatabase::families().contains(name))
        return;
    // Only the family changes: the size and the hinting stay the desktop's.
    QFont font = QGuiApplication::font();
    font.setFamilies({name});
    QGuiApplication::setFont(font);
}

} // namespace lumaret
