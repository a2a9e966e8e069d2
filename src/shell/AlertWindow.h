#pragma once

// A small alert of the program's own: a message, an informative text, optional text fields and
// a row of buttons (the first is the default, answered by Return; Esc answers the cancel button,
// or closes the alert when it has none). It can run modally, or answer through `onAnswer`.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWindow>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace lumaret {

class AlertWindow final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString informativeText READ informativeText CONSTANT)
    Q_PROPERTY(QStringList buttons READ buttons CONSTANT)
    Q_PROPERTY(int cancelButton READ cancelButton CONSTANT)
    // Each field as {"label", "text"}; the view writes the typed text back through setFieldText.
    Q_PROPERTY(QVariantList fields READ fieldsForView NOTIFY fieldsChanged)

public:
    struct Field {
        QString label;
        QString text;
    };

    AlertWindow(QString message, QString informativeText, QStringList buttons, std::vector<Field> fields = {},
                QObject* parent = nullptr);
    ~AlertWindow() override;

    const QString& message() const { return message_; }
    const QString& informativeText() const { return informativeText_; }
    const QStringList& buttons() const { return buttons_; }
    // The button Esc answers: the one titled "Cancel" unless set; -1 for none, when Esc closes the
    // alert without an answer as closing its window does.
    int cancelButton() const { return cancelButton_; }
    void setCancelButton(int index) { cancelButton_ = index; }
    QStringList fieldTexts() const;

    // Shows the window in front and activated.
    void show();
    // Shows it and waits for an answer: the index of the button (0 for the first), -1 when the
    // window was closed without one.
    int exec();
    QQuickWindow* window() const { return window_.get(); }
    QQuickItem* root() const { return root_; }

    // Puts a yes-or-no question in an alert of its own (confirm first, the default; then cancel)
    // and reports the answer once: true only for confirm. The alert deletes itself afterwards.
    static AlertWindow* ask(const QString& title, const QString& message, const QString& confirm, const QString& cancel,
                            std::function<void(bool)> answered);

    // The system beep, for a refused entry.
    static void beep();

    // The area, in Qt's screen space, that alerts open centred in: the indicator panel's screen,
    // as the application sets it at launch. Unset or without an answer, the primary screen's.
    static std::function<std::optional<QRect>()> area;

    // The view's calls.
    Q_INVOKABLE void answer(int button);
    Q_INVOKABLE void setFieldText(int index, const QString& text);

    // Receives the button's index and the fields' texts, once.
    std::function<void(int button, const QStringList& fields)> onAnswer;

signals:
    void fieldsChanged();
    void answered(int button);

private:
    QVariantList fieldsForView() const;
    void build();
    // Centres the window in `area`, or on the primary screen.
    void place();

    QString message_;
    QString informativeText_;
    QStringList buttons_;
    std::vector<Field> fields_;
    // Only where the program has no engine of its own (the view tests).
    std::unique_ptr<QQmlEngine> ownEngine_;
    std::unique_ptr<QQuickWindow> window_;
    QQuickItem* root_ = nullptr;
    // The program's window that had the keyboard when the alert showed: it gets it back.
    QPointer<QWindow> before_;
    bool answered_ = false;
    int cancelButton_ = -1;
};

} // namespace lumaret
