/*
 * Drives a main window model through page changes, filter choices, call fields and a filling disk,
 * then checks what comes out: analytics events, stored defaults, signals and the unsaved line.
 * Each model is built over the fixture's scripted stores, so a test sets the stores or defaults
 * first and then assigns a page to see what gets reported. Captured events pile up within a test,
 * so loops that expect exactly one event clear them before each case.
 */
#include "MainWindowKit.h"

#include "platform/Defaults.h"
#include "support/FullDisk.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace lumaret::testing {
namespace {

using Page = MainWindowPage;

class ModelTest : public MainWindowTest {
protected:
    // Builds a model that can make tours; a test that wants none constructs the model directly.
    // The services and the tour maker both point back into the fixture, so the model must not
    // outlive it.
    std::unique_ptr<MainWindowModel> make()
    {
        auto model = std::make_unique<MainWindowModel>(stores.services());
        model->makeTour = [this](const QString& from) {
            tourFrom << from;
            return new QObject;
        };
        return model;
    }
    // The origin passed for each tour made, in order, so its size counts how often the maker ran.
    QStringList tourFrom;
};

TEST_F(ModelTest, ThePageChangeRuleRunsOnEveryAssignment)
{
    auto model = make();
    QSignalSpy tours(model.get(), &MainWindowModel::tourChanged);
    // A new model already stands on the home page, so this assignment changes nothing.
    model->setPage(Page::home());
    EXPECT_EQ(pageViews(), 0u) << "home again reports nothing";

    model->setPage(Page::practice());
    ASSERT_NE(model->tour(), nullptr);
    EXPECT_EQ(tourFrom, QStringList{"tutorial_page"});
    ASSERT_EQ(pageViews(), 1u);
    EXPECT_EQ(events("norvane_page_viewed")[0].value("page"), "tutorial");

    // Practice again without a tour makes one and sends nothing.
    model->setTour(nullptr);
    // The page is equal to the current one here, so the tour check cannot sit behind the test for
    // a changed page, while the page view must.
    model->setPage(Page::practice());
    EXPECT_NE(model->tour(), nullptr);
    EXPECT_EQ(tourFrom.size(), 2);
    EXPECT_EQ(pageViews(), 1u);

    // A tour set before the page (the onboarding's hand-over) is kept.
    QObject* given = new QObject;
    // The count of made tours staying at two shows that neither leaving the practice page nor
    // coming back replaces a tour that is already set.
    model->setTour(given);
    model->setPage(Page::home());
    model->setPage(Page::practice());
    EXPECT_EQ(model->tour(), given);
    EXPECT_EQ(tourFrom.size(), 2);

    // Between two meetings is a change.
    model->setPage(Page::meeting("a"));
    model->setPage(Page::meeting("b"));
    const auto views = events("norvane_page_viewed");
    // Nothing was cleared since the start: practice, home, practice, meeting a and meeting b make
    // five, and the repeated home and practice assignments add none.
    EXPECT_EQ(views.size(), 5u);
    EXPECT_EQ(views.back().value("page"), "meeting");
}

TEST_F(ModelTest, WithoutATourMakerThePracticePageStaysEmpty)
{
    // Built without make(), so no tour maker is set; the page change must still go through and be
    // reported once.
    MainWindowModel model(stores.services());
    model.setPage(Page::practice());
    EXPECT_EQ(model.tour(), nullptr);
    EXPECT_EQ(pageViews(), 1u);
}

TEST_F(ModelTest, AMeetingPageReportsWhatTheStoresKnow)
{
    // The second meeting has a goal that is present but empty, which must be reported as no goal.
    stores.upcoming = {meetingOf("k1", true, QStringLiteral("Close the pilot")), meetingOf("k2", false, QStringLiteral(""))};
    stores.notesSources = {{"k1", "norvane"}, {"k2", "user"}, {"gone", "norvane"}};
    // Three shapes of stored notes: empty text and a number both count as no notes, and only real
    // text counts. The source is reported separately, so k1 has has_notes false yet
    // notes_by_norvane true.
    Defaults::shared().set(MainWindowModel::kMeetingNotesKey, QVariantMap{{"k1", ""}, {"gone", "my notes"}, {"k2", 7}});
    auto model = make();

    struct Case {
        QString key;
        bool customer, goal, notes, byNorvane;
    };
    const std::vector<Case> cases{
        {"k1", true, true, false, true},
        {"k2", false, false, false, false},
        // No longer upcoming: no meeting facts, the notes still from the stores.
        {"gone", false, false, true, true},
    };
    for (const Case& c : cases) {
        clearEvents();
        model->setPage(Page::meeting(c.key));
        const auto views = events("norvane_page_viewed");
        ASSERT_EQ(views.size(), 1u) << c.key.toStdString();
        const QJsonObject& p = views[0];
        EXPECT_EQ(p.value("page"), "meeting");
        EXPECT_EQ(p.value("customer_call"), c.customer) << c.key.toStdString();
        EXPECT_EQ(p.value("has_goal"), c.goal) << c.key.toStdString();
        EXPECT_EQ(p.value("has_notes"), c.notes) << c.key.toStdString();
        EXPECT_EQ(p.value("notes_by_norvane"), c.byNorvane) << c.key.toStdString();
    }

    // Malformed notes in the defaults count as none.
    Defaults::shared().set(MainWindowModel::kMeetingNotesKey, QStringLiteral("not a map"));
    // The loop ended on this same meeting, so going home first is what makes the next assignment a
    // change that gets reported. The home view is then cleared away.
    model->setPage(Page::home());
    clearEvents();
    model->setPage(Page::meeting("gone"));
    const auto views = events("norvane_page_viewed");
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].value("has_notes"), false);
}

TEST_F(ModelTest, ACallPageReportsItsNotesState)
{
    // The rows give the state and the summaries give the findings. A complete call without a
    // summary is reported as unknown, and so is a call missing from the list, which also has an
    // empty state.
    stores.recent = {rowOf("done"), rowOf("fail", "failed"), rowOf("sum", "complete"), rowOf("busy", "finalising"),
                     rowOf("none", "complete"), rowOf("empty", "complete")};
    // A headline with text reads as findings, an empty headline as no_evidence, and a summary that
    // says why there is no note as no_notes.
    stores.summaries = {{"sum", CallHistory::Summary::headline("They want a pilot")},
                        {"empty", CallHistory::Summary::headline("")},
                        {"fail", CallHistory::Summary::noNote("Too short")}};
    auto model = make();

    struct Case {
        QString id, notes, state;
    };
    const std::vector<Case> cases{
        {"sum", "findings", "complete"},   {"empty", "no_evidence", "complete"}, {"fail", "no_notes", "failed"},
        {"done", "unknown", "complete"},   {"busy", "finalising", "finalising"}, {"unlisted", "unknown", ""},
    };
    for (const Case& c : cases) {
        clearEvents();
        model->setPage(Page::call(c.id));
        const auto views = events("norvane_page_viewed");
        ASSERT_EQ(views.size(), 1u);
        EXPECT_EQ(views[0].value("page"), "call");
        EXPECT_EQ(views[0].value("call_id"), c.id);
        // Opening a call sends a second event beside the page view, and both carry the call's id.
        const auto opened = events("norvane_notes_opened");
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].value("call_id"), c.id);
        EXPECT_EQ(opened[0].value("notes"), c.notes) << c.id.toStdString();
        EXPECT_EQ(opened[0].value("state"), c.state) << c.id.toStdString();
    }
}

TEST_F(ModelTest, TheHomeFilterIsStoredAndReportedOnlyOnChange)
{
    struct Case {
        QVariant stored;
        MainWindowModel::Meetings expected;
    };
    // Stored names match by exact case, so "Other" falls back to customer, just as a missing value
    // or a number does.
    const std::vector<Case> cases{{QVariant(), MainWindowModel::Meetings::customer},
                                  {"other", MainWindowModel::Meetings::other},
                                  {"all", MainWindowModel::Meetings::all},
                                  {"Other", MainWindowModel::Meetings::customer},
                                  {42, MainWindowModel::Meetings::customer}};
    for (const Case& c : cases) {
        Defaults::shared().set(MainWindowModel::kMeetingsKey, c.stored);
        EXPECT_EQ(MainWindowModel(stores.services()).meetings(), c.expected) << c.stored.toString().toStdString();
    }

    // With no stored value the filter is already customer, so choosing customer must neither write
    // the key nor send an event.
    Defaults::shared().remove(MainWindowModel::kMeetingsKey);
    MainWindowModel model(stores.services());
    model.show(MainWindowModel::Meetings::customer);
    EXPECT_FALSE(Defaults::shared().contains(MainWindowModel::kMeetingsKey));
    EXPECT_TRUE(events("norvane_meetings_shown").empty());

    // The filter can also be chosen by its stored name; a real change is written under that name
    // and reported once.
    model.show(QStringLiteral("all"));
    EXPECT_EQ(model.meetings(), MainWindowModel::Meetings::all);
    EXPECT_EQ(Defaults::shared().string(MainWindowModel::kMeetingsKey), "all");
    ASSERT_EQ(events("norvane_meetings_shown").size(), 1u);
    EXPECT_EQ(events("norvane_meetings_shown")[0].value("meetings"), "all");
}

// The sidebar's quiet line follows the program's settings store while it runs: a disk that fills
// shows why as soon as the store's own write fails, and once the disk frees, the store's retry
// saves the changes and takes the line away, with no change made meanwhile.
TEST_F(ModelTest, TheUnsavedLineFollowsTheSettingsAsTheDiskFillsAndFrees)
{
    for (const auto& c : fullDiskCases()) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        FullDisk disk(dir.path() + "/config", c.way);
        // A way of filling the disk that cannot be set up here is skipped, and the other cases
        // still run.
        if (!disk.readyFor(c.name))
            continue;
        Defaults settings(disk.folder() + "/defaults.json", [](const QString&) { });
        Defaults* const previous = Defaults::setShared(&settings);
        // Declared after the settings and before the model, so on leaving the scope the model goes
        // first, then the previous store is shared again, and only then is this one destroyed. In
        // another order the shared store could point at a dead object.
        const auto restore = qScopeGuard([previous] { Defaults::setShared(previous); });
        const auto model = make();
        EXPECT_EQ(model->unsaved(), QString());

        disk.fill();
        settings.set(QStringLiteral("notes"), QStringLiteral("typed as the disk filled"));
        // The failure may reach the model after set() has returned, so the test waits for the line
        // to match the reason expected for this case.
        EXPECT_TRUE(waitUntil([&] { return model->unsaved() == c.why; })) << model->unsaved().toStdString();
        disk.free();
        // The retry runs on the fake time, so it must be moved on by the whole retry interval
        // before the line can clear.
        time->advance(Defaults::kRetrySeconds);
        EXPECT_TRUE(waitUntil([&] { return model->unsaved().isEmpty(); })) << model->unsaved().toStdString();
    }
}

TEST_F(ModelTest, CallFieldsPublishOnlyChanges)
{
    MainWindowModel model(stores.services());
    QSignalSpy coached(&model, &MainWindowModel::coachedCallChanged);
    QSignalSpy live(&model, &MainWindowModel::liveCallChanged);
    model.setCoachedCall(QStringLiteral("c1"));
    model.setCoachedCall(QStringLiteral("c1"));
    // The two calls are built separately with equal contents, so the model must compare them by
    // value for the second to stay silent.
    model.setLiveCall(meetingOf("k"));
    model.setLiveCall(meetingOf("k"));
    EXPECT_EQ(coached.count(), 1);
    EXPECT_EQ(live.count(), 1);
    EXPECT_TRUE(model.loadsRecent);
    // Having a coached call and a live call set does not by itself count as coaching.
    EXPECT_FALSE(model.isCoaching());
}

} // namespace
} // namespace lumaret::testing
