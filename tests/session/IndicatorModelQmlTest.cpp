// The indicator model as a QML view sees it: bindings follow published fields and display rules,
// records arrive as maps, and the view's writes and actions reach the model and its owner.
#include "session/IndicatorModel.h"
#include "support/FakeTime.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>

using namespace lumaret;
using lumaret::testing::ScopedFakeTime;

namespace {

// Loads a small QML object against a real IndicatorModel and checks traffic in both directions.
// C++ setters must move the view's bound properties, and the view's functions must reach the model
// and the callbacks its owner set. The properties from link to cardCanSend are bindings, so a test
// reads them straight after a setter, with no event loop turn in between. changes counts the
// changed() signals that reach the view. The fixture builds the view before the test body, so the
// bindings start from a fresh model.
const char* kView = R"(
import QtQml
QtObject {
    required property QtObject model
    property string link: model.connection
    property string nudgeText: model.shownNudge ?? ""
    property string question: model.visibleSuggestion ? model.visibleSuggestion.text : ""
    property int historyRows: model.history.length
    property bool firstPinned: model.history.length > 0 && model.history[0].pinned
    property string noticeKind: model.notice ? model.notice.kind : ""
    property string cardPhase: model.shownFeedback ? model.shownFeedback.phase : ""
    property bool cardCanSend: model.shownFeedback ? model.shownFeedback.canSend : false
    property int changes: 0
    property Connections watcher: Connections {
        target: model
        function onChanged() { changes++ }
    }
    function openWith() { model.editing = "with"; model.announceEditing(true) }
    function chooseTooLate() { model.rateCoach("down"); model.toggleFeedbackReason("too_late") }
    function leaveUnchanged() { model.updateCall(null, "pricing") }
    function detailsAt(uptime) { return model.showsCallDetails(uptime) }
}
)";

class IndicatorQml : public ::testing::Test {
protected:
    void SetUp() override
    {
        QQmlComponent component(&engine);
        component.setData(kView, QUrl("qrc:/IndicatorViewProbe.qml"));
        // model is a required property, so it has to be given at creation. Without it no object is
        // made, and the assertion prints the component's errors.
        view.reset(component.createWithInitialProperties({{"model", QVariant::fromValue<QObject*>(&model)}}));
        ASSERT_TRUE(view) << component.errorString().toStdString();
    }

    QVariant read(const char* name) const { return view->property(name); }

    // Members are destroyed in reverse order: the view goes first, then the model it is bound to,
    // then the engine. The fake time is in place before the model is built and outlives it.
    ScopedFakeTime time;
    QQmlEngine engine;
    IndicatorModel model;
    std::unique_ptr<QObject> view;
};

TEST_F(IndicatorQml, BindingsFollowFieldsAndRules)
{
    EXPECT_EQ(read("link").toString(), "idle");
    EXPECT_EQ(read("nudgeText").toString(), "");

    model.setSuggestion(Suggestion{"q1", "What changed?", std::nullopt, std::nullopt});
    EXPECT_EQ(read("question").toString(), "") << "a question shows only online";
    model.setColor(IndicatorColor::orange);
    model.setIndicatorReason("monologue");
    model.setConnection(Connection::online);
    EXPECT_EQ(read("link").toString(), "online");
    EXPECT_EQ(read("question").toString(), "What changed?");
    EXPECT_EQ(read("nudgeText").toString(), "Let them talk");

    model.markOffline();
    EXPECT_EQ(read("nudgeText").toString(), "") << "the rule follows the link";
    EXPECT_EQ(read("link").toString(), "offline");

    model.setHistory({HistoryItem{"q1", "What changed?", std::nullopt, 2.0, "asked", true}});
    EXPECT_EQ(read("historyRows").toInt(), 1);
    EXPECT_TRUE(read("firstPinned").toBool());

    model.reset(false);
    model.setNotice(Notice::analyzing());
    EXPECT_EQ(read("noticeKind").toString(), "analyzing");

    // The view asks with its own clock reading.
    model.setConnection(Connection::online);
    model.setStartedAt(time->now());
    auto detailsAt = [&](double secondsIn) {
        // A QML function without declared types takes and returns QVariant, so the argument is
        // wrapped and the boolean is unpacked from the result.
        QVariant shown;
        QMetaObject::invokeMethod(view.get(), "detailsAt", Q_RETURN_ARG(QVariant, shown),
                                  Q_ARG(QVariant, time->uptime() + secondsIn));
        return shown.toBool();
    };
    // Neither a customer name nor a purpose is set, so the limit is 60 seconds and is itself
    // already outside.
    EXPECT_TRUE(detailsAt(59));
    EXPECT_FALSE(detailsAt(60));
}

TEST_F(IndicatorQml, ViewWritesAndActionsReachTheModel)
{
    std::vector<bool> editing;
    model.onEditingChanged = [&](bool on) { editing.push_back(on); };
    // Starts with a value, so that a null passed on as no value differs from a callback that never
    // ran.
    std::optional<QString> participant = QString("untouched");
    std::optional<QString> goal;
    model.onUpdateCall = [&](const std::optional<QString>& p, const std::optional<QString>& g) {
        participant = p;
        goal = g;
    };
    int reported = 0;
    model.onFeedback = [&](const CoachFeedback&) { ++reported; };

    QMetaObject::invokeMethod(view.get(), "openWith");
    EXPECT_EQ(model.editing(), CallField::with);
    // openWith writes editing and then announces it. A single entry shows that the write alone
    // does not call the callback.
    EXPECT_EQ(editing, std::vector<bool>{true});

    QMetaObject::invokeMethod(view.get(), "leaveUnchanged");
    EXPECT_FALSE(participant);
    EXPECT_EQ(goal, "pricing");

    model.setFeedback(CoachFeedback::forCall("c1"));
    // The link is still idle, where the card shows only beside a fitting notice. Without this the
    // bound card properties would stay empty.
    model.setNotice(Notice::callSaved());
    const int changesBefore = read("changes").toInt();
    QMetaObject::invokeMethod(view.get(), "chooseTooLate");
    // The rating is reported to the owner, but choosing a reason is not. Both are changes to the
    // card, hence the + 2 below.
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(model.feedback()->reasons, std::vector{CoachFeedback::Reason::tooLate});
    EXPECT_EQ(read("cardPhase").toString(), "details");
    EXPECT_TRUE(read("cardCanSend").toBool());
    EXPECT_EQ(read("changes").toInt(), changesBefore + 2);
}

} // namespace
