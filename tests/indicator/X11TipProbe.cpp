// The indicator panel with the update notice, as the program runs it on X11, for the X11 tip
// test: it says where the update link is on the screen ("link x y w h"); on its standard input
// "tip" answers where the link's tip shows ("tip x y w h", or "no tip") and "clicks" how many
// clicks reached the link ("clicks N"), each once the events already sent to it are handled.
#include "indicator/IndicatorPanel.h"
#include "platform/Defaults.h"
#include "platform/X11WindowSystem.h"
#include "session/IndicatorModel.h"
#include "support/ItemTree.h"
#include "support/ProbeCommands.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include "support/ImportIndicatorViews.h"

using namespace lumaret;

using lumaret::testing::say;

namespace {

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QGuiApplication::sync();
}

QByteArray rectText(const QRectF& r)
{
    const QRect whole = r.toAlignedRect();
    return QByteArray::number(whole.x()) + ' ' + QByteArray::number(whole.y()) + ' ' + QByteArray::number(whole.width()) + ' '
        + QByteArray::number(whole.height());
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // As the program draws its windows.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    Defaults defaults; // in memory: nothing of the developer's settings
    Defaults::setShared(&defaults);
    X11WindowSystem windows;
    IndicatorModel model;
    int clicks = 0;
    model.onUpdate = [&] { ++clicks; };
    model.setNotice(Notice::updateRequired(QStringLiteral("1.4.2")));
    IndicatorPanelController panel(model, windows);
    panel.show();
    settle();
    panel.panel().grabWindow(); // lays the card out as drawn
    settle();
    QQuickItem* link = lumaret::testing::findItem(panel.root(), QStringLiteral("updateLink"));
    if (!link)
        return 1;
    say("link " + rectText(QRectF(link->mapToGlobal(QPointF(0, 0)), link->size())));

    lumaret::testing::ProbeCommands commands([&](const QByteArray& command) {
        if (command == "tip") {
            settle();
            QObject* tip = link->findChild<QObject*>(QStringLiteral("tooltip"), Qt::FindDirectChildrenOnly);
            auto* box = tip ? tip->property("background").value<QQuickItem*>() : nullptr;
            if (tip && tip->property("visible").toBool() && box && box->isVisible())
                say("tip " + rectText(QRectF(box->mapToGlobal(QPointF(0, 0)), box->size())));
            else
                say("no tip");
        } else if (command == "clicks") {
            settle();
            say("clicks " + QByteArray::number(clicks));
        } else if (command == "quit") {
            QCoreApplication::quit();
        }
    });
    const int code = app.exec();
    Defaults::setShared(nullptr);
    return code;
}
