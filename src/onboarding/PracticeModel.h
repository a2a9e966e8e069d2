#pragma once

// The customer's side of a scripted practice call: a sample persona who joins, thinks after the
// user's question, then speaks a canned reply revealed word by word at a fixed pace, like live
// captions. It knows nothing of the script; its driver (the tour) says when the persona joins,
// what the user asked, when the persona thinks and what to reveal at which pace.
// Main thread only.

#include "foundation/CallCreation.h"
#include "platform/Scheduler.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace lumaret {

class PracticeModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the tour")
    Q_PROPERTY(QVariantMap persona READ personaForView CONSTANT)
    Q_PROPERTY(bool joined READ joined WRITE setJoined NOTIFY joinedChanged)
    Q_PROPERTY(QString lastQuestion READ lastQuestion WRITE setLastQuestion NOTIFY lastQuestionChanged)
    // Each word as {text, at}, `at` in seconds since 2001-01-01 (the views' clock).
    Q_PROPERTY(QVariantList words READ wordsForView NOTIFY wordsChanged)
    Q_PROPERTY(bool revealing READ revealing NOTIFY revealingChanged)
    Q_PROPERTY(bool thinking READ thinking WRITE setThinking NOTIFY thinkingChanged)
    Q_PROPERTY(QString firstName READ firstName CONSTANT)
    Q_PROPERTY(QString reply READ reply NOTIFY wordsChanged)

public:
    struct Word {
        QString text; // with its punctuation
        QDateTime at; // shown from this moment
        bool operator==(const Word&) const = default;
    };

    // The seconds one word takes to fade in from its moment.
    static constexpr double fadeIn = 0.35;

    explicit PracticeModel(PracticePersona persona, QObject* parent = nullptr);

    const PracticePersona& persona() const { return persona_; }
    bool joined() const { return joined_; }
    void setJoined(bool value);
    QString lastQuestion() const { return lastQuestion_; }
    void setLastQuestion(const QString& value);
    const std::vector<Word>& words() const { return words_; }
    bool revealing() const { return revealing_; }
    bool thinking() const { return thinking_; }
    void setThinking(bool value);

    // Replaces the reply with `text`, revealed at `pace` words per second from now.
    void reveal(const QString& text, double pace);
    // Every word of the current reply, shown or not, joined with single blanks.
    QString reply() const;
    // The first blank-separated part of the persona's name; the whole name when it has none.
    QString firstName() const;

    // How long revealing `text` at `pace` lasts: until its last word is fully shown.
    static double duration(const QString& text, double pace);
    // The text cut at U+0020 only; runs of blanks are one cut, and no word is empty.
    static QStringList split(const QString& text);
    // The moment before every other: words of a reveal without pace are all shown at once.
    static QDateTime distantPast();

    QVariantMap personaForView() const;
    QVariantList wordsForView() const;
    static QVariantMap toView(const PracticePersona& persona);

signals:
    void joinedChanged();
    void lastQuestionChanged();
    void wordsChanged();
    void revealingChanged();
    void thinkingChanged();

private:
    static std::vector<Word> words(const QString& text, double pace, const QDateTime& from);
    void setRevealing(bool value);

    PracticePersona persona_;
    bool joined_ = false;
    QString lastQuestion_;
    std::vector<Word> words_;
    bool revealing_ = false;
    bool thinking_ = false;
    TimerId revealed_ = 0; // the pending end of `revealing`
};

// The summary of a finished practice call, as its notes show it.
struct PracticeResult {
    PracticePersona persona;
    QString goal;
    int minutes = 0;
    PracticeNote note;
    bool operator==(const PracticeResult&) const = default;
    LUMARET_FIELDS(PracticeResult, persona, goal, minutes, note)
};

} // namespace lumaret
