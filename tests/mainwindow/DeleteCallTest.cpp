// Deleting a past call from the main window against the backend's stand-in: the alert's call,
// the page afterwards and the failure texts.
#include "history/HistoryKit.h"
#include "mainwindow/MainViewState.h"

namespace lumaret::testing {
namespace {

class DeleteCall : public HistoryTest {
protected:
    void SetUp() override
    {
        HistoryTest::SetUp();
        backend.calls = QJsonArray{row("c1"), row("c2", "failed")};
        make();
        refresh();
        MainWindowServices services;
        services.recent = [this]() -> const auto& { return history->recent(); };
        services.deleteCall = [this](QString id) { return history->remove(std::move(id)); };
        model = std::make_unique<MainWindowModel>(services);
        view = std::make_unique<MainViewState>(*model, nullptr, true);
    }
    void TearDown() override
    {
        view.reset();
        model.reset();
        HistoryTest::TearDown();
    }

    // Asks about the call, confirms, and waits for the backend's answer. The question closes as
    // the delete starts, which is under way, and said to be, until the backend has answered:
    // asked about again meanwhile, the call is said to be being deleted, not asked about.
    void confirm(const QString& id)
    {
        const int before = backend.count("DELETE", "/v1/norvane/calls/*");
        int told = 0;
        const QMetaObject::Connection telling = QObject::connect(view.get(), &MainViewState::deleteUnderWay, [&] { ++told; });
        view->askDelete(id);
        ASSERT_TRUE(view->isDeleting());
        view->confirmDelete();
        EXPECT_FALSE(view->isDeleting());
        EXPECT_TRUE(view->isRemoving(id));
        EXPECT_EQ(told, 1);
        view->askDelete(id);
        EXPECT_FALSE(view->isDeleting());
        EXPECT_EQ(told, 2);
        ASSERT_TRUE(waitUntil([&] { return backend.count("DELETE", "/v1/norvane/calls/*") > before; }));
        ASSERT_TRUE(waitUntil([&] { return !view->isRemoving(); }));
        QObject::disconnect(telling);
    }

    std::unique_ptr<MainWindowModel> model;
    std::unique_ptr<MainViewState> view;
};

TEST_F(DeleteCall, OnItsOwnPageADeletedCallGoesHome)
{
    model->setPage(MainWindowPage::call("c1"));
    confirm("c1");
    ASSERT_TRUE(waitUntil([&] { return model->page() == MainWindowPage::home(); }));
    EXPECT_FALSE(view->hasDeleteError());
    EXPECT_EQ(history->recent().size(), 1u);

    // From another page the page stays.
    model->setPage(MainWindowPage::settings());
    confirm("c2");
    ASSERT_TRUE(waitUntil([&] { return history->recent().empty(); }));
    EXPECT_EQ(model->page(), MainWindowPage::settings());
}

TEST_F(DeleteCall, ACallTheBackendDoesNotKnowCountsAsDeleted)
{
    model->setPage(MainWindowPage::call("c2"));
    backend.script("DELETE", "/v1/norvane/calls/*", {PeerAnswer::json(404, QByteArray(R"({"detail":"Not found"})"))});
    confirm("c2");
    ASSERT_TRUE(waitUntil([&] { return model->page() == MainWindowPage::home(); }));
    EXPECT_FALSE(view->hasDeleteError());
}

TEST_F(DeleteCall, FailuresShowTheirTextAndKeepTheCall)
{
    struct Case {
        const char* name;
        std::vector<PeerAnswer> answers;
        QString text;
    };
    std::vector<Case> cases;
    cases.push_back({"signed out", {PeerAnswer::unauthorized(), PeerAnswer::unauthorized()},
                     QStringLiteral("You’re signed out of Veltrana. Sign in, then try again.")});
    cases.push_back({"server error", {PeerAnswer::json(500, QByteArray(R"({"detail":"Database is read-only"})"))},
                     BackendError::http(500, QStringLiteral("Database is read-only")).text()});
    for (Case& c : cases) {
        signInAs(kAda);
        model->setPage(MainWindowPage::call("c1"));
        backend.script("DELETE", "/v1/norvane/calls/*", std::move(c.answers));
        confirm("c1");
        ASSERT_TRUE(waitUntil([&] { return view->hasDeleteError(); })) << c.name;
        EXPECT_EQ(view->deleteErrorText(), c.text) << c.name;
        EXPECT_EQ(model->page(), MainWindowPage::call("c1")) << c.name;
        view->dismissDeleteError();
        EXPECT_FALSE(view->hasDeleteError());
    }
}

// Where the program has no way to delete a call, "Delete" still closes the question and leaves
// nothing under way.
TEST_F(DeleteCall, WithoutADeleteServiceTheQuestionCloses)
{
    MainWindowServices services;
    services.recent = [this]() -> const auto& { return history->recent(); };
    MainWindowModel bare(services);
    MainViewState state(bare, nullptr, true);
    state.askDelete(QStringLiteral("c1"));
    ASSERT_TRUE(state.isDeleting());
    state.confirmDelete();
    EXPECT_FALSE(state.isDeleting());
    EXPECT_FALSE(state.isRemoving());
    state.askDelete(QStringLiteral("c1"));
    EXPECT_TRUE(state.isDeleting()) << "asked again";
}

} // namespace
} // namespace lumaret::testing
