#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace lumaret {

// The state of a call page's asynchronous actions (public link, resume, team share, call-type
// answer) with the guards that keep one run of each at a time. The page item owns it, so it lives
// across the owner's rebuilds of the page; an action that ends after the page is gone writes
// nowhere. Main thread only.
class CallPageActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The public link's status line; empty while idle ("Copy share link").
    Q_PROPERTY(QString shareStatus READ shareStatus NOTIFY changed)
    Q_PROPERTY(bool resuming READ resuming NOTIFY changed)
    Q_PROPERTY(QString resumeError READ resumeError NOTIFY changed)
    Q_PROPERTY(bool askingResume READ askingResume WRITE setAskingResume NOTIFY changed)
    Q_PROPERTY(bool teamSharing READ teamSharing NOTIFY changed)
    Q_PROPERTY(QString teamShareError READ teamShareError NOTIFY changed)
    // The answer being sent (true: a customer call), undefined while none is under way.
    Q_PROPERTY(QVariant answering READ answering NOTIFY changed)
    Q_PROPERTY(QString answerError READ answerError NOTIFY changed)
public:
    static inline const QString kCopying = QStringLiteral("Copying…");
    static inline const QString kLinkCopied = QStringLiteral("Link copied");
    static inline const QString kNoLink = QStringLiteral("Couldn’t make a link");
    static inline const QString kAnswerRefused = QStringLiteral("Couldn’t save your answer. Try again.");
    static constexpr double kStatusFor = 2.0;

    // The owner's actions. Each may be empty (the page hides the control or ignores the click).
    std::function<QCoro::Task<std::optional<QUrl>>()> onShareLink;
    // nil on success, else the text to show
    std::function<QCoro::Task<std::optional<QString>>()> onResume;
    std::function<QCoro::Task<std::optional<QString>>()> onShare;
    // true when the answer was taken
    std::function<QCoro::Task<bool>(bool)> onAnswerType;

    // A question put to the user in the program's alert.
    struct Question {
        QString title;
        QString message;
        QString confirm;
        QString cancel;
    };
    // Shows the question and reports the answer (true: confirmed). The launch wiring fills it
    // with the program's alert; while it is empty a question is answered as cancelled.
    static inline std::function<void(const Question&, std::function<void(bool)>)> ask;

    static inline const QString kResumeTitle = QStringLiteral("Resume this call?");
    static inline const QString kResumeMessage = QStringLiteral(
        "When it ends, its notes are written again for the whole call, and your edits to them are replaced.");

    using QObject::QObject;

    QString shareStatus() const { return shareStatus_; }
    bool resuming() const { return resuming_; }
    QString resumeError() const { return resumeError_; }
    bool askingResume() const { return askingResume_; }
    void setAskingResume(bool asking);
    bool teamSharing() const { return teamSharing_; }
    QString teamShareError() const { return teamShareError_; }
    QVariant answering() const { return answering_ ? QVariant(*answering_) : QVariant(); }
    QString answerError() const { return answerError_; }

    // Runs the actions against a call screen (a CallScreen; anything else clears them) and starts
    // the screen's loading, as its page is now on screen. The actions hold the screen weakly: one
    // that is gone answers as failed.
    Q_INVOKABLE void attach(QObject* screen);

    // A click on the public-link button: copies the link and shows the outcome for 2 s.
    Q_INVOKABLE void shareLink();
    // A click on "Resume call": asks first when the notes carry the user's edits.
    Q_INVOKABLE void clickResume(bool notesEdited);
    // Resumes now (the confirmation's "Resume").
    Q_INVOKABLE void resume();
    Q_INVOKABLE void share();
    Q_INVOKABLE void answer(bool customer);

signals:
    void changed();

private:
    QCoro::Task<> runShareLink();
    QCoro::Task<> runResume();
    QCoro::Task<> runShare();
    QCoro::Task<> runAnswer(bool customer);

    QString shareStatus_;
    bool resuming_ = false;
    QString resumeError_;
    bool askingResume_ = false;
    bool teamSharing_ = false;
    QString teamShareError_;
    std::optional<bool> answering_;
    QString answerError_;
};

} // namespace lumaret
