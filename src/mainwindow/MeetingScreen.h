#pragma once

#include "calendar/CustomerCall.h"
#include "mainwindow/MeetingPageState.h"
#include "mainwindow/MeetingStores.h"
#include "meetings/NotesSection.h"
#include "platform/Scheduler.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace lumaret {

// The page of one upcoming meeting tied to the stores: the goal to the calendar watcher, the
// customer mark, names, company and roles to the classifier, the notes to the user's own notes
// and the pre-call notes. It keeps the goal and notes as shown, the user's stored notes, and the
// question that guards the user's own notes before they are written again. Made afresh for each
// meeting shown; main thread only.
class MeetingScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the main view")
    Q_PROPERTY(lumaret::MeetingPageState* page READ page CONSTANT)
    Q_PROPERTY(bool replacing READ replacing NOTIFY replacingChanged)
    Q_PROPERTY(QString replaceTitle READ replaceTitle CONSTANT)
public:
    static inline const QString kReplaceMessage = QStringLiteral(
        "Norvane writes them again from your earlier calls, and what you wrote goes. This can’t be undone.");

    struct Flags {
        bool live = false;
        bool coached = false;
        bool coachingOther = false;
    };
    struct Actions {
        std::function<void()> onBack;
        std::function<void()> onStart;
        std::function<void()> onSwitch;
        std::function<void()> onStop;
    };

    // Needs `stores.contexts` and `stores.classifier`. The page-shown task starts at once.
    MeetingScreen(const CustomerCall& call, Flags flags, MeetingStores stores, Actions actions, QObject* parent = nullptr);
    ~MeetingScreen() override;

    MeetingPageState* page() const { return page_; }
    const CustomerCall& call() const { return call_; }
    // The meeting's fresh record: an incoming goal replaces the shown one only when the user left
    // it as it was.
    void setCall(const CustomerCall& call);
    void setFlags(Flags flags);

    const QString& goal() const { return goal_; }
    const QString& notes() const { return notes_; }
    const std::optional<QString>& mine() const { return mine_; }
    bool opened() const { return opened_; }
    bool replacing() const { return replacing_; }
    static QString replaceTitle() { return MeetingPageState::kReplaceTitle; }

    // The notes section of this moment.
    NotesSection section() const;

    // ---- the steps ----
    // The goal field changed: stored when it differs from the meeting's goal.
    void setGoal(const QString& goal);
    // The notes editor changed: saved by the first-save rule.
    void setNotes(const QString& notes);
    void edit();
    void reset();
    void refresh();
    // The replace question's answers.
    Q_INVOKABLE void replace();
    Q_INVOKABLE void keepMine();
    QCoro::Task<> pull(bool replace);
    // The page leaves the screen: a typed company is stored.
    void leave();

    // The user's stored notes of a key, read from the user defaults; none when missing.
    static std::optional<QString> storedNotes(const QString& meetingKey);

signals:
    void replacingChanged();

private:
    void rebuild();
    void storeGoal();
    void scheduleTurns();
    void startShown();

    CustomerCall call_;
    Flags flags_;
    MeetingStores stores_;
    Actions actions_;
    MeetingPageState* page_;
    QString goal_;
    QString notes_;
    std::optional<QString> mine_;
    bool opened_ = false;
    bool replacing_ = false;
    // The instants where the coach button's rule flips.
    TimerId turn_ = 0;
    // Tells apart the page-shown tasks: one for a gone key or screen is not acted on.
    quint64 shownGeneration_ = 0;
};

} // namespace lumaret
