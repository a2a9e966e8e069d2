#pragma once

// The guided tour: a short scripted practice call with a sample customer, coached by a
// demonstration copy of the live indicator. Nothing here touches the network, the microphone, the
// coaching controller or a store: the customer's side is a PracticeModel that reveals canned
// replies, and the coach is an IndicatorModel of the tour's own into which the script writes live
// state, so the real indicator views show what they would show during a coached call.
//
// Every delay is a one-shot on the shared scheduler that holds the tour weakly, and every
// operation checks the phase first, so late or repeated calls do nothing. Main thread only.

#include "calendar/CustomerCall.h"
#include "foundation/CallCreation.h"
#include "onboarding/PracticeModel.h"
#include "session/IndicatorModel.h"

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

namespace lumaret {

class Analytics;

class TourModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the main window")
    Q_PROPERTY(QVariantMap persona READ personaForView CONSTANT)
    Q_PROPERTY(lumaret::PracticeModel* conversation READ conversation CONSTANT)
    // The tour's own IndicatorModel, for the indicator views.
    Q_PROPERTY(QObject* coach READ coachObject CONSTANT)
    // The sample call as the call prompt's card names it.
    Q_PROPERTY(QString callTitle READ callTitle CONSTANT)
    Q_PROPERTY(QString callSubtitle READ callSubtitle CONSTANT)
    Q_PROPERTY(int index READ index NOTIFY indexChanged)
    Q_PROPERTY(QString phase READ phaseText NOTIFY phaseChanged)
    // The tip's text, or undefined when no tip shows.
    Q_PROPERTY(QVariant tip READ tipForView NOTIFY tipChanged)
    Q_PROPERTY(bool showsNotes READ showsNotes WRITE setShowsNotes NOTIFY showsNotesChanged)
    Q_PROPERTY(QString from READ from CONSTANT)

    // Derived, for the views.
    Q_PROPERTY(bool coaching READ coaching NOTIFY phaseChanged)
    Q_PROPERTY(QString stepTitle READ stepTitle NOTIFY stateChanged)
    Q_PROPERTY(int completed READ completed NOTIFY stateChanged)
    Q_PROPERTY(QVariant tipButton READ tipButtonForView NOTIFY stateChanged)
    Q_PROPERTY(int stepNumber READ stepNumber NOTIFY stateChanged)
    Q_PROPERTY(QStringList otherMistakes READ otherMistakes CONSTANT)
    // The notes shown at the end: {persona, goal, minutes, note}.
    Q_PROPERTY(QVariantMap result READ resultForView CONSTANT)

public:
    enum class Phase { joining, offered, starting, asking, answering, reacted, done };

    // A scripted coach reaction.
    struct Reaction {
        enum class Kind { suggest, drift, nextQuestion };
        Kind kind = Kind::suggest;
        QString question;
        QString reason; // drift only
        bool operator==(const Reaction&) const = default;
    };

    struct Step {
        QString title;
        QString tip;
        QString button;
        QString question;
        bool followsCoach = false;
        QString answer;
        std::optional<Reaction> onAsk;
        std::optional<Reaction> afterAnswer;
        std::optional<QString> note;
    };

    // The sample names, one set used everywhere they appear.
    static PracticePersona samplePersona();
    static QString sampleCompany();
    // The three steps of the script.
    static const std::vector<Step>& steps();
    static const PracticeNote& note();
    static QStringList otherMistakes();
    static QString offerTip();

    // `analytics` defaults to the program's shared one.
    explicit TourModel(QString from, Analytics* analytics = nullptr, QObject* parent = nullptr);
    ~TourModel() override;

    const PracticePersona& persona() const { return persona_; }
    PracticeModel* conversation() const { return conversation_; }
    IndicatorModel* coach() const { return coach_; }
    const CustomerCall& call() const { return call_; }
    int index() const { return index_; }
    Phase phase() const { return phase_; }
    const std::optional<QString>& tip() const { return tip_; }
    void setTip(const std::optional<QString>& value);
    bool showsNotes() const { return showsNotes_; }
    void setShowsNotes(bool value);
    QString from() const { return from_; }

    // The script's timings: reply pace in words per second, the pause before a reply, the pause
    // after a reaction without a note, and the basic delay.
    double wps = 12;
    double thinkingDelay = 0.9;
    double pause = 1.5;
    double beat = 0.8;

    bool coaching() const;
    QString stepTitle() const;
    // Finished stages out of 4: spotting the call and the three steps.
    int completed() const;
    std::optional<QString> tipButton() const;
    // 1 before coaching, then index + 2.
    int stepNumber() const;
    PracticeResult result() const;

    // The tour page shows the call: plays the script the first time only.
    Q_INVOKABLE void start();
    // The call prompt's start button.
    Q_INVOKABLE void startCoaching();
    // The tip's button while asking: the user asks the step's question.
    Q_INVOKABLE void said();
    // Moves on after a reply.
    Q_INVOKABLE void next();
    // Reports that the user left the tour; leaving it is the caller's.
    Q_INVOKABLE void skip();
    // The tip's button, by phase: asks while asking, clears the tip and moves on once reacted.
    Q_INVOKABLE void tipAction();

    // The script's inner steps.
    // The current step's reply, then the reaction once it is fully shown.
    void reveal();
    // After the reply: the step's reaction, its note or the next step.
    void react();
    // The coach goes quiet while the user is off script.
    void listen();
    void show(const Reaction& reaction);
    // Suggests a question: the last history item when it is that question still on screen, else
    // a new item "q1", "q2", ...
    void put(const QString& question);
    // The last history item on screen becomes "asked" when it is this question, else "not asked".
    void markAsked(const QString& question);


    static QString phaseText(Phase phase);
    QString phaseText() const { return phaseText(phase_); }
    QVariant tipForView() const;
    QVariant tipButtonForView() const;
    QVariantMap personaForView() const { return PracticeModel::toView(persona_); }
    QObject* coachObject() const { return coach_; }
    QString callTitle() const;
    QString callSubtitle() const;
    QVariantMap resultForView() const;

signals:
    void indexChanged();
    void phaseChanged();
    void tipChanged();
    void showsNotesChanged();
    // After any change of index, phase or tip (the derived values follow it).
    void stateChanged();

private:
    const Step& step() const;
    void later(double seconds, std::function<void(TourModel&)> action);
    void setPhase(Phase value);
    void setIndex(int value);
    void sendStep(int number);
    Analytics& analytics() const;

    PracticePersona persona_;
    PracticeModel* conversation_;
    IndicatorModel* coach_;
    CustomerCall call_;
    int index_ = 0;
    Phase phase_ = Phase::joining;
    std::optional<QString> tip_;
    bool showsNotes_ = false;
    QString from_;
    bool started_ = false;
    int questions_ = 0;
    Analytics* analytics_;
};

} // namespace lumaret
