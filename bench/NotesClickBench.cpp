// A click on a line of long notes drawn on a meeting's page, to the editor holding them all with
// its caret on that line and the frame that shows it drawn: the page as the main window shows it
// (its list and page), rendered offscreen by the software renderer the program uses. Run with
// QT_QPA_PLATFORM=offscreen.
#include "indicator/Palette.h"
#include "mainwindow/MeetingPageState.h"
#include "meetings/NotesSection.h"
#include "support/ItemTree.h"
#include "support/MeetingPageInList.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

Q_IMPORT_QML_PLUGIN(Lumaret_IndicatorPlugin)
Q_IMPORT_QML_PLUGIN(Lumaret_HistoryPlugin)
Q_IMPORT_QML_PLUGIN(Lumaret_MeetingsPlugin)
Q_IMPORT_QML_PLUGIN(Lumaret_MainWindowPlugin)

using namespace lumaret;
using lumaret::testing::findItem;
using lumaret::testing::shown;

namespace {

// Runs the event loop until `done`, up to a minute.
bool until(const std::function<bool()>& done) { return QTest::qWaitFor(done, 60000); }

} // namespace

static void BM_ClickOnLongNotesToCaret(benchmark::State& state)
{
    const int count = int(state.range(0));
    QStringList written;
    for (int i = 0; i < count; ++i)
        written << (i % 2 ? QStringLiteral("- b%1 item of the list").arg(i) : QStringLiteral("t%1 a short line of notes").arg(i));
    QString notes = written.join(QLatin1Char('\n'));

    MeetingPageState page;
    CustomerCall call;
    call.key = QStringLiteral("ev|bench");
    call.title = QStringLiteral("Pricing review");
    call.start = QDateTime::currentDateTimeUtc().addSecs(3600);
    call.end = call.start.addSecs(1800);
    call.isCustomer = true;
    page.bindings.goal = [] { return QString(); };
    page.bindings.setGoal = [](const QString&) {};
    page.bindings.notes = [&notes] { return notes; };
    page.bindings.setNotes = [&notes](const QString& n) { notes = n; };
    page.setCall(call);
    page.setNow(QDateTime::currentDateTimeUtc());
    page.setNotesSection(NotesSection(notes, std::nullopt, std::nullopt, std::nullopt, false, false, false, QDateTime::currentDateTimeUtc()));

    QQmlEngine engine;
    QQuickWindow window;
    window.setColor(Palette::panel());
    window.resize(624, 1000);
    QQmlComponent component(&engine);
    component.setData(lumaret::testing::kMeetingPageInList, QUrl(QStringLiteral("qrc:/bench/Meeting.qml")));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{QStringLiteral("pageState"), QVariant::fromValue(&page)}})));
    if (!root) {
        state.SkipWithError(qPrintable(component.errorString()));
        return;
    }
    root->setParentItem(window.contentItem());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        state.SkipWithError("the window did not show");
        return;
    }
    QQuickItem* edit = nullptr;
    // When the first frame showing the editor with the keyboard was drawn: the click's own events
    // may draw it before the click returns, and a later frame may wait for the caret's blink.
    QElapsedTimer clock;
    qint64 drawnAt = -1;
    QObject::connect(&window, &QQuickWindow::frameSwapped, [&] {
        if (drawnAt < 0 && clock.isValid() && shown(edit) && edit->hasActiveFocus())
            drawnAt = clock.nsecsElapsed();
    });

    for (auto _ : state) {
        // A drawn line in view, the list at rest.
        QQuickItem* line = nullptr;
        const bool ready = until([&] {
            line = findItem(window.contentItem(), QStringLiteral("text"));
            return line && shown(line) && root->property("still").toBool();
        });
        edit = findItem(window.contentItem(), QStringLiteral("notesEdit"));
        if (!ready || !edit) {
            state.SkipWithError("no line of the notes showed");
            return;
        }
        QTest::qWait(100);
        const QPoint at = line->mapToScene(QPointF(20, line->height() / 2)).toPoint();

        drawnAt = -1;
        clock.start();
        QTest::mouseClick(&window, Qt::LeftButton, {}, at);
        if (!until([&] { return drawnAt >= 0; })) {
            state.SkipWithError("the editor did not open");
            return;
        }
        state.SetIterationTime(double(drawnAt) / 1e9);
        clock.invalidate();

        QTest::keyClick(&window, Qt::Key_Escape);
        until([&] { return !shown(edit); });
    }
}
BENCHMARK(BM_ClickOnLongNotesToCaret)->Arg(25000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // The renderer the program draws every window with.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
