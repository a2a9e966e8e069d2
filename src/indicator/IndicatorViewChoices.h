#pragma once

#include "indicator/IndicatorView.h"
#include "session/IndicatorModel.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace lumaret {

// The card's choices for QML: each property follows the model's changes. The dial state is
// numbered as `Norvane.State`; maps carry the texts the rows show.
class IndicatorViewChoices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(int dialState READ dialState NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QColor statusColor READ statusColor NOTIFY changed)
    // "question", "upNext" or "".
    Q_PROPERTY(QString coaching READ coaching NOTIFY changed)
    // {text, linkText, linkHelp, offer} or undefined.
    Q_PROPERTY(QVariant audioProblem READ audioProblem NOTIFY changed)
    // "audioProblem", "questionsOnly", "notice", "nudge" or "status".
    Q_PROPERTY(QString line READ line NOTIFY changed)
    // {kind, reason, boardURL, minVersion} or undefined.
    Q_PROPERTY(QVariant idleNotice READ idleNotice NOTIFY changed)
    // {text, textInInk, open, resume, resumeText, update, updateHelp, signIn, dismiss}; empty
    // without a notice.
    Q_PROPERTY(QVariantMap noticeElements READ noticeElements NOTIFY changed)
    Q_PROPERTY(bool showsResumeError READ showsResumeError NOTIFY changed)
    Q_PROPERTY(bool showsHoverDetails READ showsHoverDetails NOTIFY changed)
    Q_PROPERTY(bool showsCallDetails READ showsCallDetails NOTIFY changed)
    Q_PROPERTY(double cardOpacity READ cardOpacity NOTIFY changed)
    Q_PROPERTY(QVariantList otherQuestions READ otherQuestions NOTIFY changed)
    Q_PROPERTY(bool showsLiveControls READ showsLiveControls NOTIFY changed)
public:
    using QObject::QObject;

    QObject* model() const { return model_; }
    void setModel(QObject* model);

    int dialState() const;
    QString statusText() const;
    QColor statusColor() const;
    QString coaching() const;
    QVariant audioProblem() const;
    QString line() const;
    QVariant idleNotice() const;
    QVariantMap noticeElements() const;
    bool showsResumeError() const;
    bool showsHoverDetails() const;
    // Read at the shared clock's time whenever the model changes.
    bool showsCallDetails() const;
    double cardOpacity() const;
    QVariantList otherQuestions() const;
    bool showsLiveControls() const;

signals:
    void modelChanged();
    void changed();
    // What a screen reader is to be told of the card's change (IndicatorView::news): a new
    // question, a nudge, a pause or resume. Not for what the card showed as the model was set.
    void tell(const QString& text);

private:
    void modelChangedTold();
    void tellNews();

    QPointer<IndicatorModel> model_;
    IndicatorView::Told told_;
    bool tellQueued_ = false;
};

} // namespace lumaret
