#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace lumaret {

class StartSessionModel;

// What the quick-start view shows, decided here so it is tested without rendering: the start
// button's label and state, the name over the who field, the source menu's entries, the picker's
// rows. Models reach it as objects (StartSessionModel), sign-in states as AuthSession's numbers.
class QuickStartRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor placeholder READ placeholder CONSTANT)
    Q_PROPERTY(QColor fieldFill READ fieldFill CONSTANT)
    Q_PROPERTY(QColor companyText READ companyText CONSTANT)
    Q_PROPERTY(QColor sourceText READ sourceText CONSTANT)
    Q_PROPERTY(QColor buttonHover READ buttonHover CONSTANT)
public:
    using QObject::QObject;

    static QColor placeholder() { return QColor(0x6B, 0x70, 0x79); }
    static QColor fieldFill() { return QColor(0x26, 0x2A, 0x2F); }
    static QColor companyText() { return QColor(0x9A, 0xA0, 0xAA); }
    static QColor sourceText() { return QColor(0xC9, 0xCD, 0xD4); }
    static QColor buttonHover() { return QColor(0x2A, 0x4A, 0xA6); }

    Q_INVOKABLE static bool isSignedIn(int authState);
    // "Sign in" while signed out, else "Starting…" while busy, else "Start".
    Q_INVOKABLE static QString buttonLabel(int authState, bool busy);
    // Always enabled while signed out; signed in, only when the model can start.
    Q_INVOKABLE static bool buttonEnabled(int authState, bool canStart);

    // The name over the who field: the short participant list, with "," when a company follows.
    Q_INVOKABLE static QString overlayName(const QString& participant, const QString& company);
    // The company as it follows the name: a blank and the trimmed company; empty without one.
    Q_INVOKABLE static QString overlayCompany(const QString& company);
    // The overlay shows while the who field is not being edited and who holds more than blanks.
    Q_INVOKABLE static bool showsOverlay(const QString& who, bool whoFocused);

    // Refreshes the model's sources and returns the source menu: `main` (playing, then silent
    // browsers, then silent meeting apps) and `others` (neither playing nor a meeting app), each a
    // list of {title, bundleID, checked}. Browsers' titles end in " (web calls)".
    Q_INVOKABLE static QVariantMap sourceMenu(QObject* model);
    static QVariantMap sourceMenu(StartSessionModel& model);

    // The model's meetings as the meeting picker lists them.
    Q_INVOKABLE static QVariantList pickerRows(QObject* model);
    // Fills the model from the listed meeting with this key.
    Q_INVOKABLE static void pick(QObject* model, const QString& key);
};

} // namespace lumaret
