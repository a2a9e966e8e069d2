#include "platform/Clipboard.h"

#include "platform/Shared.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace lumaret {

void SystemClipboard::setText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    clipboard->clear();
    // Only text/plain: a copied link or transcript never arrives elsewhere as rich text.
    auto* data = new QMimeData;
    data->setText(text);
    clipboard->setMimeData(data);
}

Clipboard& Clipboard::shared()
{
    if (auto* c = SharedSlot<Clipboard>::get())
        return *c;
    static SystemClipboard system;
    return system;
}

Clipboard* Clipboard::setShared(Clipboard* clipboard)
{
    return SharedSlot<Clipboard>::set(clipboard);
}

} // namespace lumaret
