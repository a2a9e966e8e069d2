#include "shell/AlertWindow.h"

#include "foundation/Log.h"
#include "indicator/AccessibleWhenShown.h"
#include "indicator/TabFocus.h"
#include "indicator/ViewEngine.h"
#include "platform/ScreenSpace.h"
#include "platform/WindowSystem.h"

#include <QApplication>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <utility>

namespace lumaret {

AlertWindow::AlertWindow(QString message, QString informativeText, QStringList buttons, std::vector<Field> fields,
                         QObject* parent)
    : QObject(parent)
    , message_(std::move(message))
    , informativeText_(std::move(informativeText))
    , buttons_(std::move(buttons))
    , fields_(std::move(fields))
{
    if (buttons_.isEmpty())
        buttons_ << QStringLiteral("OK");
    cancelButton_ = int(buttons_.indexOf(QStringLiteral("Cancel")));
    build();
}

AlertWindow::~AlertWindow()
{
    // The window's items go before the engine that made them.
    window_.reset();
}

void AlertWindow::build()
{
    QQmlEngine& engine = ViewEngine::use(ownEngine_);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/lumaret/shell/AlertWindow.qml")));
    // Goes with the alert, after its window.
    QQmlContext* context = new QQmlContext(&engine, this);
    context->setContextProperty(QStringLiteral("alert"), this);
    QObject* made = component.beginCreate(context);
    root_ = qobject_cast<QQuickItem*>(made);
    if (!root_) {
        Log::write(QStringLiteral("alert: the view could not be built: ") + component.errorString());
        delete made;
        return;
    }
    window_ = std::make_unique<QQuickWindow>();
    // A window manager's title bar names the program; the message is the alert's own text.
    window_->setTitle(QStringLiteral("Veltrana Norvane"));
    window_->setFlags(Qt::Dialog);
    AccessibleWhenShown::keep(*window_);
    window_->setColor(QColor(QStringLiteral("#1E1F22")));
    root_->setParentItem(window_->contentItem());
    root_->setParent(window_.get());
    component.completeCreate();
    const auto fit = [this] {
        window_->resize(int(root_->implicitWidth()), int(root_->implicitHeight()));
        window_->setMinimumSize(window_->size());
    };
    fit();
    connect(root_, &QQuickItem::implicitHeightChanged, this, fit);
    connect(window_.get(), &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible && !answered_)
            answer(-1);
    });
    // The user opened it, or waits on it: the indicator panel never covers it.
    WindowSystem::shared().keepAboveFloating(*window_);
}

std::function<std::optional<QRect>()> AlertWindow::area;

void AlertWindow::place()
{
    // A plain rectangle and a flag: GCC cannot follow an optional rectangle through the loop and
    // warns that it may be read unset.
    QRect room;
    bool found = false;
    if (area)
        if (const std::optional<QRect> given = area()) {
            room = *given;
            found = true;
        }
    if (!found)
        for (const ScreenInfo& s : WindowSystem::shared().screens())
            if (s.primary || !found) {
                room = s.available;
                found = true;
            }
    if (!found || room.isEmpty())
        return;
    // Where no window manager places windows, one that never says where it goes opens at the
    // screen's corner.
    QRect frame(QPoint(), window_->size());
    frame.moveCenter(room.center());
    // An alert taller than the room keeps its top, and its title bar, on the screen.
    window_->setPosition(boundedBy(frame, room).topLeft());
}

QStringList AlertWindow::fieldTexts() const
{
    QStringList texts;
    for (const Field& field : fields_)
        texts << field.text;
    return texts;
}

QVariantList AlertWindow::fieldsForView() const
{
    QVariantList list;
    for (const Field& field : fields_)
        list << QVariantMap{{QStringLiteral("label"), field.label}, {QStringLiteral("text"), field.text}};
    return list;
}

void AlertWindow::setFieldText(int index, const QString& text)
{
    if (index < 0 || size_t(index) >= fields_.size() || fields_[size_t(index)].text == text)
        return;
    fields_[size_t(index)].text = text;
}

void AlertWindow::show()
{
    if (!window_)
        return;
    if (!window_->isVisible()) {
        place();
        if (QWindow* front = QGuiApplication::focusWindow(); front != window_.get()) {
            before_ = front;
            if (front)
                TabFocus::keysGoTo(*front, *window_);
        }
    }
    window_->show();
    window_->raise();
    window_->requestActivate();
}

int AlertWindow::exec()
{
    if (!window_)
        return -1;
    int result = -1;
    QEventLoop loop;
    connect(this, &AlertWindow::answered, &loop, [&](int button) {
        result = button;
        loop.quit();
    });
    window_->setModality(Qt::ApplicationModal);
    show();
    if (!answered_)
        loop.exec();
    return result;
}

void AlertWindow::answer(int button)
{
    if (answered_)
        return;
    answered_ = true;
    // Answered from the alert (or closed while it had the keyboard): the keyboard goes back to
    // where it was, not to whatever the window manager, or none, picks.
    const QWindow* focus = QGuiApplication::focusWindow();
    const bool keyboard = !focus || focus == window_.get();
    if (window_)
        window_->hide();
    if (QWindow* before = std::exchange(before_, nullptr); keyboard && before && before->isVisible())
        WindowSystem::shared().handBack(*before);
    const QStringList texts = fieldTexts();
    emit answered(button);
    if (auto callback = std::move(onAnswer))
        callback(button, texts);
}

AlertWindow* AlertWindow::ask(const QString& title, const QString& message, const QString& confirm,
                              const QString& cancel, std::function<void(bool)> answered)
{
    auto* alert = new AlertWindow(title, message, {confirm, cancel});
    alert->setCancelButton(1);
    alert->onAnswer = [alert, answered = std::move(answered)](int button, const QStringList&) {
        alert->deleteLater();
        if (answered)
            answered(button == 0);
    };
    alert->show();
    return alert;
}

void AlertWindow::beep()
{
    QApplication::beep();
}

} // namespace lumaret
