// The settings page in the main window: made when the page opens with its four blocks in order,
// fed with the main view's speaker-names state and actions, and dropped when the page is left.
#include "MainWindowKit.h"
#include "SettingsKit.h"

#include "foundation/AuthSession.h"
#include "mainwindow/MainWindowController.h"

#include <QQuickView>

#include "support/ImportIndicatorViews.h"
#include "support/ImportHistoryViews.h"
#include "support/ImportMainWindowViews.h"

namespace lumaret::testing {
namespace {

class SettingsRouteTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        controller = std::make_unique<MainWindowController>(stores.services(), &AuthSession::shared());
        MainWindowModel& model = controller->model();
        model.onSetup = [this](const OnboardingFlow::Step& step) { setups << step.reported(); };
        model.isCoaching = [this] { return coaching; };
    }
    void TearDown() override
    {
        controller.reset();
        MainWindowTest::TearDown();
    }
    QQuickItem* find(const QString& name) { return findItem(controller->window()->contentItem(), name); }

    std::unique_ptr<MainWindowController> controller;
    QStringList setups;
    bool coaching = false;
};

TEST_F(SettingsRouteTest, TheSettingsPageIsMadeWhenOpenedAndDroppedWhenLeft)
{
    controller->show(MainWindowPage::settings(), true);
    QCoreApplication::processEvents();
    MainViewState& view = *controller->view();
    ASSERT_TRUE(view.settingsPage());
    QQuickItem* page = find("settingsPage");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->property("page").value<QObject*>(), view.settingsPage());
    QStringList blocks;
    for (QQuickItem* child : page->childItems())
        blocks << child->objectName();
    EXPECT_EQ(blocks, QStringList({"settingsIntro", "calendarSettings", "coachingSettings", "accountSettings"}));
    for (int i = 1; i < 4; ++i) {
        QQuickItem* above = page->childItems()[i - 1];
        EXPECT_DOUBLE_EQ(page->childItems()[i]->y() - (above->y() + above->height()), 36);
    }

    // The coaching section shows the view's speaker-names state and asks it to read again.
    accessibility().trusted = false;
    view.readPermissions();
    CoachingSettings& coaching = view.settingsPage()->coaching();
    EXPECT_EQ(coaching.speakers(), SpeakerNames::State::notAllowedYet);
    coaching.allowSpeakers();
    EXPECT_EQ(setups, QStringList{"speakers"});
    accessibility().trusted = true;
    coaching.switchSpeakers(true);
    EXPECT_EQ(coaching.speakers(), SpeakerNames::State::on);
    EXPECT_EQ(view.speakers(), SpeakerNames::State::on);

    // The account section asks the window's model whether a call is coached.
    this->coaching = true;
    view.settingsPage()->account().signOut();
    EXPECT_EQ(view.settingsPage()->account().errorText(), AccountSettings::kStopCoachingFirst);

    // Leaving drops the page; coming back starts afresh.
    controller->model().goHome();
    EXPECT_FALSE(view.settingsPage());
    controller->model().goSettings();
    ASSERT_TRUE(view.settingsPage());
    EXPECT_FALSE(view.settingsPage()->account().hasError());
}

} // namespace
} // namespace lumaret::testing
