#pragma once

#include "foundation/AppSettings.h"

#include "mainwindow/HomeSetup.h"
#include "mainwindow/MainViewState.h"
#include "mainwindow/PastCalls.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace lumaret {

// The home page's part of the main view: which sections show and under which heading, the live
// or coached call, the setup card and the speaker-names offer, the coming-up meetings and the
// past calls, each worked out again whenever an input publishes. HomePage.qml lays it out.
// Main thread only.
class HomeState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lumaret::MainViewState* viewState READ viewState WRITE setViewState NOTIFY viewStateChanged)
    Q_PROPERTY(QVariantList topRows READ topRowsValue NOTIFY changed)
    Q_PROPERTY(bool offer READ offer NOTIFY changed)
    Q_PROPERTY(QVariantList card READ cardValue NOTIFY changed)
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(QString topmost READ topmost NOTIFY changed)
    Q_PROPERTY(int coachMode READ coachModeValue NOTIFY changed)
    Q_PROPERTY(QString coachName READ coachName NOTIFY changed)
    Q_PROPERTY(QString listedName READ listedName NOTIFY changed)
    Q_PROPERTY(QString chosen READ chosen NOTIFY changed)
    Q_PROPERTY(bool fellBack READ fellBack NOTIFY changed)
    Q_PROPERTY(QVariantList groups READ groupsValue NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString moreText READ moreText NOTIFY changed)
    Q_PROPERTY(lumaret::PastCalls* pastCalls READ pastCalls CONSTANT)
    Q_PROPERTY(QString pastEmpty READ pastEmpty NOTIFY changed)
    // Under the past calls, when the list stops before the oldest ones; "" otherwise.
    Q_PROPERTY(QString pastNotShown READ pastNotShown NOTIFY changed)
public:
    using Item = HomeSetup::Item;
    using Meetings = MainWindowModel::Meetings;
    // In the order of the coach button's own modes.
    enum class CoachMode { live, start, coaching };

    static inline const QString& kOnboardingDoneKey = AppSettings::kOnboardingDoneKey;

    explicit HomeState(QObject* parent = nullptr);
    HomeState(MainViewState& view, QObject* parent = nullptr);
    ~HomeState() override;

    MainViewState* viewState() const { return view_; }
    void setViewState(MainViewState* view);

    // ---- the live and coached call ----
    std::optional<QString> coachedKey() const;
    std::optional<CustomerCall> coachedNow() const;
    // At most one live or coached call that `list` does not already hold.
    std::vector<CustomerCall> onTop(const std::vector<CustomerCall>& list) const;
    CoachMode coachMode() const;
    int coachModeValue() const { return int(coachMode()); }
    // The live call's name in the `live` mode.
    QString coachName() const;
    Q_INVOKABLE void coach();

    // ---- sections ----
    std::vector<Item> setupItems() const;
    HomeSetup::Inputs setupInputs() const;
    bool offer() const;
    std::vector<Item> card() const;
    bool connected() const;
    // The section carrying the coach button: "today", "offer", "card", "meetings" or "past".
    QString topmost() const;

    // ---- the setup card and the offer ----
    Q_INVOKABLE void open(int item);
    Q_INVOKABLE void cardShown();
    Q_INVOKABLE void offerShown();
    void reportSetup();
    Q_INVOKABLE void speakersTurnOn();
    Q_INVOKABLE void speakersNotNow();
    // Each report goes out once per process; tests start afresh.
    static void resetReports();

    // ---- the coming-up meetings ----
    Meetings listed() const;
    QString listedName() const;
    QString chosen() const;
    bool fellBack() const { return view_ && listed() != model().meetings(); }
    std::vector<CustomerCall> filtered() const;
    std::vector<CustomerCall> rows() const;
    std::optional<QString> tippedKey() const;
    bool onCalendar(const CustomerCall& meeting) const;
    HomeSetup::GoalLine goalLine(const CustomerCall& meeting) const;
    bool isLive(const CustomerCall& meeting) const;
    bool isDim(const CustomerCall& meeting) const;
    // "#FF6B63", "teal" or empty.
    QString liveTint(const CustomerCall& meeting) const;
    QString emptyText() const;
    QString moreText() const;
    // A meeting row's map for the view; `inList` rows have the context menu.
    QVariantMap rowValue(const CustomerCall& meeting, bool divider, bool tipped, bool inList) const;
    Q_INVOKABLE void showFilter(const QString& raw);
    Q_INVOKABLE void toggleMore();
    Q_INVOKABLE void clickRow(const QString& key);
    Q_INVOKABLE void markRow(const QString& key);
    Q_INVOKABLE void dismissGoalTip(const QString& via);

    // ---- the past calls ----
    // The rows of the past calls, kept current as the inputs publish.
    PastCalls* pastCalls() const { return past_; }
    QString pastEmpty() const;
    QString pastNotShown() const;
    Q_INVOKABLE void openPast(const QString& callId);
    Q_INVOKABLE void deletePast(const QString& callId);
    // The row of that call came into view.
    Q_INVOKABLE void wantSummary(const QString& callId);

    QVariantList topRowsValue() const;
    QVariantList cardValue() const;
    QVariantList groupsValue() const;

signals:
    void viewStateChanged();
    void changed();

private:
    MainWindowModel& model() const { return *view_->model(); }
    const MainWindowServices& services() const { return view_->model()->services(); }
    bool signedIn() const;
    std::vector<CustomerCall> upcoming() const;
    std::optional<CustomerCall> findRow(const QString& key) const;
    void watch();
    void updatePast();
    // Each time the tip appears on a row it is reported.
    void noteTip();

    QPointer<MainViewState> view_;
    PastCalls* past_;
    std::optional<QString> tipped_;
};

} // namespace lumaret
