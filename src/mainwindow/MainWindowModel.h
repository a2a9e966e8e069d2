#pragma once

#include "calendar/CustomerCall.h"
#include "mainwindow/MainWindowServices.h"
#include "onboarding/OnboardingFlow.h"
#include "session/ResumableCall.h"
#include "shell/MainWindowPage.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace lumaret {

// The observable state of the main window: the page shown, the home page's meeting filter, the
// live and coached calls, the guided tour of the practice page, and the actions through which
// the window's views reach the rest of the program. One for the life of the process; main
// thread only. Every change of page is reported to product analytics here.
class MainWindowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the main window controller")
    Q_PROPERTY(QString pageName READ pageName NOTIFY pageChanged)
    Q_PROPERTY(QString pageId READ pageId NOTIFY pageChanged)
    Q_PROPERTY(bool showAllComing READ showAllComing WRITE setShowAllComing NOTIFY showAllComingChanged)
    Q_PROPERTY(QString meetings READ meetingsName NOTIFY meetingsChanged)
    Q_PROPERTY(bool hasLiveCall READ hasLiveCall NOTIFY liveCallChanged)
    Q_PROPERTY(QString coachedCall READ coachedCallText NOTIFY coachedCallChanged)
    Q_PROPERTY(QString endedCall READ endedCallText NOTIFY endedCallChanged)
    Q_PROPERTY(QString coachedKey READ coachedKeyText NOTIFY coachedKeyChanged)
    Q_PROPERTY(QObject* tour READ tour NOTIFY tourChanged)
    Q_PROPERTY(QString updateTitle READ updateTitle NOTIFY updateTitleChanged)
    Q_PROPERTY(QString unsaved READ unsaved NOTIFY unsavedChanged)
    Q_PROPERTY(QUrl tourView READ tourView CONSTANT)
    Q_PROPERTY(QUrl tourCorner READ tourCorner CONSTANT)
public:
    using Page = MainWindowPage;
    enum class Meetings { customer, other, all };

    static inline const QString kMeetingsKey = QStringLiteral("homeMeetings");
    static inline const QString kMeetingNotesKey = QStringLiteral("meetingNotes");

    explicit MainWindowModel(MainWindowServices services = MainWindowServices::program(), QObject* parent = nullptr);
    ~MainWindowModel() override;

    // ---- the page ----
    const Page& page() const { return page_; }
    // Stores the page, then runs the page-change rule: the practice page without a tour gets
    // one, and a different page is reported.
    void setPage(const Page& page);
    // Sends the page-view analytics of the current page.
    void reportPage();

    QString pageName() const { return page_.caseName(); }
    QString pageId() const { return page_.id; }
    Q_INVOKABLE void goHome() { setPage(Page::home()); }
    Q_INVOKABLE void goSettings() { setPage(Page::settings()); }
    Q_INVOKABLE void goPractice() { setPage(Page::practice()); }
    Q_INVOKABLE void openMeeting(const QString& key) { setPage(Page::meeting(key)); }
    Q_INVOKABLE void openCall(const QString& callId) { setPage(Page::call(callId)); }

    // ---- the home filter ----
    bool showAllComing() const { return showAllComing_; }
    void setShowAllComing(bool on);
    Meetings meetings() const { return meetings_; }
    QString meetingsName() const { return rawValue(meetings_); }
    // Changes the filter; the current one again does nothing.
    void show(Meetings meetings);
    Q_INVOKABLE void show(const QString& raw);
    static QString rawValue(Meetings meetings);
    // "other" and "all" by their raw values; anything else is `customer`.
    static Meetings meetingsFrom(const std::optional<QString>& raw);

    // Whether the window refreshes the call history. Nothing sets it to false.
    bool loadsRecent = true;

    // ---- actions, filled at launch; an empty one does nothing ----
    std::function<void(const CustomerCall&)> onStart;
    std::function<void(const OnboardingFlow::Step&)> onSetup;
    std::function<void(const CustomerCall&)> onStartLive;
    std::function<void()> onOpenStart;
    std::function<void(const CustomerCall&)> onPrepare;
    std::function<void()> onStopCoaching;
    // Answers nothing on success, else the error text to show.
    std::function<QCoro::Task<std::optional<QString>>(ResumableCall)> onResume;
    std::function<bool()> isCoaching = [] { return false; };
    std::function<void(const CustomerCall&)> onSwitch;
    // The account line's small menu: "About Veltrana Norvane" and the update item, whose title
    // the launch keeps current (empty: no update item).
    std::function<void()> onAbout;
    std::function<void()> onUpdate;
    QString updateTitle() const { return updateTitle_; }
    void setUpdateTitle(const QString& title)
    {
        if (title == updateTitle_)
            return;
        updateTitle_ = title;
        emit updateTitleChanged();
    }
    Q_INVOKABLE void about() { if (onAbout) onAbout(); }
    Q_INVOKABLE void update() { if (onUpdate) onUpdate(); }
    // Why changes to the settings cannot be saved now ("the disk is full"); empty while they
    // can. The window says it in a quiet line, gone once a write succeeds. Follows the shared
    // settings store from the model's making.
    QString unsaved() const { return unsaved_; }
    void setUnsaved(const QString& why)
    {
        if (why == unsaved_)
            return;
        unsaved_ = why;
        emit unsavedChanged();
    }

    // ---- the calls ----
    const std::optional<CustomerCall>& liveCall() const { return liveCall_; }
    bool hasLiveCall() const { return liveCall_.has_value(); }
    void setLiveCall(const std::optional<CustomerCall>& call);
    const std::optional<QString>& coachedCall() const { return coachedCall_; }
    void setCoachedCall(const std::optional<QString>& id);
    const std::optional<QString>& endedCall() const { return endedCall_; }
    void setEndedCall(const std::optional<QString>& id);
    const std::optional<QString>& coachedKey() const { return coachedKey_; }
    void setCoachedKey(const std::optional<QString>& key);
    QString coachedCallText() const { return coachedCall_.value_or(QString()); }
    QString endedCallText() const { return endedCall_.value_or(QString()); }
    QString coachedKeyText() const { return coachedKey_.value_or(QString()); }

    // ---- the tour ----
    QObject* tour() const { return tour_; }
    // The model keeps the tour until it is replaced or dropped.
    void setTour(QObject* tour);
    // Makes a tour, told where it was started from; without one the practice page stays empty.
    std::function<QObject*(const QString& from)> makeTour;
    // The tour's page and corner controls, handed over at launch: components with a `tour`
    // property and a `done()` signal. Set before the window is made.
    QUrl tourViewSource;
    QUrl tourCornerSource;
    QUrl tourView() const { return tourViewSource; }
    QUrl tourCorner() const { return tourCornerSource; }

    const MainWindowServices& services() const { return services_; }

signals:
    void pageChanged();
    void showAllComingChanged();
    void meetingsChanged();
    void liveCallChanged();
    void coachedCallChanged();
    void endedCallChanged();
    void coachedKeyChanged();
    void tourChanged();
    void updateTitleChanged();
    void unsavedChanged();

private:
    MainWindowServices services_;
    Page page_ = Page::home();
    bool showAllComing_ = false;
    Meetings meetings_ = Meetings::customer;
    std::optional<CustomerCall> liveCall_;
    std::optional<QString> coachedCall_;
    std::optional<QString> endedCall_;
    std::optional<QString> coachedKey_;
    QPointer<QObject> tour_;
    QString updateTitle_;
    QString unsaved_;
};

} // namespace lumaret
