// The shared agents: which agents are offered and how they are labelled, the searched and paged
// list with its 300 ms wait and its dropped late answers, the look-up by id, and the "添加 Agent"
// page's outcome texts.

#include "picker_test_kit.h"
#include "records/im/im_errors.h"
#include "state/picker/shared_agent_picker.h"

#include <QSignalSpy>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

using AgentPageCalls = ScriptedCalls<ImAgentPage, QString, std::optional<QString>, int>;

// The defaults build a listable agent, shared and of kind "connector", so a test spells out only
// the field it varies. The id shapes the name too: "a1" becomes "Agent a1".
ImAgent agentOf(const QString& id, bool shared = true, const QString& kind = QStringLiteral("connector"))
{
    return ImAgent{.agentId = id,
                   .displayName = QStringLiteral("Agent ") + id,
                   .avatarUrl = std::nullopt,
                   .runtimeKind = kind,
                   .shared = shared,
                   .visibilityVersion = 1};
}

ImAgentPage pageOf(QList<ImAgent> agents, std::optional<QString> cursor = std::nullopt)
{
    return ImAgentPage{.agents = std::move(agents), .nextCursor = std::move(cursor)};
}

QStringList idsOf(const QList<ImAgent>& agents)
{
    QStringList ids;
    for (const ImAgent& agent : agents)
        ids.append(agent.agentId);
    return ids;
}

// Member order matters. The scoped clock refers to the clock above it and the picker calls into
// the pages, so these must be built first; destruction runs the other way, and the picker goes
// before what it uses.
struct AgentPickerKit {
    FakeClock clock;
    ScopedClock scoped{clock};
    AgentPageCalls pages;
    SharedAgentPicker picker{pages.function()};
};

// The pointer and the agent are parameters, so they live in the coroutine frame while the call is
// pending. The bool answer is dropped: a normal return means success, and a scripted failure is
// rethrown from here.
QCoro::Task<> addThrough(ScriptedCalls<bool, ImAgent>* calls, ImAgent agent)
{
    co_await calls->call(std::move(agent));
}

} // namespace

class TestSharedAgentPicker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Only the exact kind "connector" has a name of its own. Another kind is shown as it stands
    // before " · Shared", and a blank one gives the plain "Shared Agent".
    void runtimeLabels_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("label");
        QTest::newRow("connector") << "connector"
                                   << "Praxen · Shared";
        QTest::newRow("hub-mini") << "hub-mini"
                                  << "hub-mini · Shared";
        QTest::newRow("compared exactly") << "Connector"
                                          << "Connector · Shared";
        QTest::newRow("another kind") << "codex"
                                      << "codex · Shared";
        QTest::newRow("blank") << "  "
                               << "Shared Agent";
    }
    void runtimeLabels()
    {
        QFETCH(QString, kind);
        QFETCH(QString, label);
        QCOMPARE(sharedAgentRuntimeLabel(kind), label);
    }

    void addFailureTexts_data()
    {
        QTest::addColumn<ImErrorKind>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("capabilityDenied") << ImErrorKind::capabilityDenied << "当前账号无权添加 Agent";
        QTest::newRow("conflict") << ImErrorKind::conflict << "该 Agent 已在群聊中";
        QTest::newRow("notFound") << ImErrorKind::notFound << "该 Agent 已不可用";
        QTest::newRow("sessionInvalid") << ImErrorKind::sessionInvalid << "登录已失效，请重新登录";
        QTest::newRow("network") << ImErrorKind::network << "网络不可用，请检查网络";
        for (const ImErrorKind kind : {ImErrorKind::authUnavailable, ImErrorKind::dependencyUnavailable,
                                       ImErrorKind::rateLimited, ImErrorKind::server})
            QTest::newRow(qPrintable(imErrorKindName(kind))) << kind << "服务暂时不可用，请稍后重试";
        QTest::newRow("badRequest") << ImErrorKind::badRequest << "操作失败，请重试";
    }
    void addFailureTexts()
    {
        QFETCH(ImErrorKind, kind);
        QFETCH(QString, text);
        QCOMPARE(sharedAgentAddErrorText(std::make_exception_ptr(ImApiException(kind))), text);
    }

    void otherFailuresAndKeys()
    {
        // An exception that is not an ImApiException gets the general text, the same one as
        // badRequest.
        QCOMPARE(sharedAgentAddErrorText(std::make_exception_ptr(std::runtime_error("x"))),
                 QStringLiteral("操作失败，请重试"));
        QCOMPARE(sharedAgentKey(QStringLiteral("a1")), QStringLiteral("shared-agent:a1"));
    }

    void onlySharedAgentsButTheHiddenOneAreListed()
    {
        AgentPickerKit kit;
        kit.picker.open();
        QCOMPARE(kit.pages.count(), 1);
        QCOMPARE(kit.pages.arguments(0), std::make_tuple(QString(), std::optional<QString>(), 20));
        QVERIFY(kit.picker.isLoading());
        // Two of the five are kept: the hidden hub-mini-e2e-v1, the agent that is not shared and
        // the one with a blank id are left out. The cursor loses its spaces before it is stored.
        kit.pages.answer(0, pageOf({agentOf(QStringLiteral("hub-mini-e2e-v1")), agentOf(QStringLiteral("a1")),
                                    agentOf(QStringLiteral("mine"), false), agentOf(QStringLiteral("  ")),
                                    agentOf(QStringLiteral("a2"))},
                                   QStringLiteral(" c2 ")));
        QCOMPARE(idsOf(kit.picker.agents()), (QStringList{"a1", "a2"}));
        QCOMPARE(kit.picker.nextCursor(), QStringLiteral("c2"));
        QVERIFY(!kit.picker.isLoading());

        // The next page: a known id keeps its place and takes the new value.
        kit.picker.scrolledNear(400);
        QCOMPARE(kit.pages.count(), 1);
        // 400 asks for nothing and 160 does, so the limit lies from 160 up to below 400. The
        // loadMore that follows is ignored while page two is still on its way; a second request
        // would ask for the same cursor again.
        kit.picker.scrolledNear(160);
        QCOMPARE(kit.pages.count(), 2);
        QCOMPARE(std::get<1>(kit.pages.arguments(1)), QStringLiteral("c2"));
        kit.picker.loadMore();
        QCOMPARE(kit.pages.count(), 2);
        ImAgent renamed = agentOf(QStringLiteral("a1"));
        renamed.displayName = QStringLiteral("新名字");
        // The answer puts a3 before a1, yet the list stays a1, a2, a3: a1 is replaced where it
        // stands and a3 goes to the end. A blank cursor counts as none, which ends the paging.
        kit.pages.answer(1, pageOf({agentOf(QStringLiteral("a3")), renamed}, QStringLiteral("  ")));
        QCOMPARE(idsOf(kit.picker.agents()), (QStringList{"a1", "a2", "a3"}));
        QCOMPARE(kit.picker.agents().front().displayName, QStringLiteral("新名字"));
        QCOMPARE(kit.picker.nextCursor(), std::nullopt);
    }

    void typingSearchesOnceAfterTheLastKeyAndDropsOlderAnswers()
    {
        AgentPickerKit kit;
        kit.picker.open();
        // Each key restarts the wait. The last one comes at 200 ms, so the search leaves at 500
        // ms: at 499 ms the opening request is still the only one.
        kit.picker.setSearchText(QStringLiteral("p"));
        kit.clock.advance(100ms);
        kit.picker.setSearchText(QStringLiteral("pr"));
        kit.clock.advance(100ms);
        kit.picker.setSearchText(QStringLiteral(" pra "));
        kit.clock.advance(299ms);
        QCOMPARE(kit.pages.count(), 1);
        kit.clock.advance(1ms);
        QCOMPARE(kit.pages.count(), 2);
        QCOMPARE(std::get<0>(kit.pages.arguments(1)), QStringLiteral("pra"));

        // The opening page answers after the search started: it is dropped.
        kit.pages.answer(0, pageOf({agentOf(QStringLiteral("old"))}));
        QVERIFY(kit.picker.agents().isEmpty());
        // The dropped answer must not clear the loading flag either, because request 1 is still
        // open.
        QVERIFY(kit.picker.isLoading());
        kit.pages.answer(1, pageOf({agentOf(QStringLiteral("praxen"))}));
        QCOMPARE(idsOf(kit.picker.agents()), QStringList{"praxen"});
    }

    void failuresKeepWhatIsListed()
    {
        AgentPickerKit kit;
        kit.picker.open();
        kit.pages.failLast(ImApiException(ImErrorKind::network));
        QVERIFY(kit.picker.hasFailed());
        QVERIFY(kit.picker.agents().isEmpty());

        kit.picker.reload();
        kit.pages.answerLast(pageOf({agentOf(QStringLiteral("a1"))}, QStringLiteral("c2")));
        QVERIFY(!kit.picker.hasFailed());
        kit.picker.loadMore();
        kit.pages.failLast(ImApiException(ImErrorKind::server));
        QVERIFY(kit.picker.hasFailed());
        QCOMPARE(idsOf(kit.picker.agents()), QStringList{"a1"});
        // The cursor outlives the failure, so the next page to ask for is still c2 and the list
        // gets no gap.
        QCOMPARE(kit.picker.nextCursor(), QStringLiteral("c2"));
    }

    void closingDropsEverything()
    {
        AgentPickerKit kit;
        kit.picker.open();
        kit.picker.setSearchText(QStringLiteral("x"));
        kit.picker.close();
        // One second is well past the 300 ms wait: a search timer that survived the close would
        // have sent a second request.
        kit.clock.advance(1s);
        QCOMPARE(kit.pages.count(), 1);
        kit.pages.answer(0, pageOf({agentOf(QStringLiteral("a1"))}));
        QVERIFY(kit.picker.agents().isEmpty());
        QCOMPARE(kit.picker.searchText(), QString());
        kit.picker.loadMore();
        QCOMPARE(kit.pages.count(), 1);
    }

    void lookUpFollowsCursorsOnce()
    {
        AgentPickerKit kit;
        QCOMPARE(awaitTask(findDiscoverableSharedAgentById(kit.pages.function(), QStringLiteral("  "))),
                 std::nullopt);
        QCOMPARE(kit.pages.count(), 0);

        // The outer optional tells that the look-up has finished, the inner one what it found.
        // That keeps "finished without a match" apart from "still waiting".
        std::optional<std::optional<ImAgent>> found;
        // The lambda captures nothing and gets pointers instead: a coroutine lambda's captures
        // live in the lambda object, not in the coroutine frame.
        auto lookUp = [](AgentPageCalls* pages, std::optional<std::optional<ImAgent>>* out) -> QCoro::Task<> {
            *out = co_await findDiscoverableSharedAgentById(pages->function(), QStringLiteral("a9"));
        };
        guardedStart(lookUp(&kit.pages, &found));
        QCOMPARE(kit.pages.arguments(0), std::make_tuple(QStringLiteral("a9"), std::optional<QString>(), 50));
        // Neither agent matches: one has the right id but is not shared, the other differs in
        // case.
        kit.pages.answer(0, pageOf({agentOf(QStringLiteral("a9"), false), agentOf(QStringLiteral("A9"))},
                                   QStringLiteral("c1")));
        // The page names the cursor it was fetched with. Following it again could loop for ever,
        // so the look-up ends with no match after two requests.
        kit.pages.answer(1, pageOf({agentOf(QStringLiteral("a1"))}, QStringLiteral("c1")));
        QCOMPARE(kit.pages.count(), 2);
        QVERIFY(found.has_value());
        QCOMPARE(*found, std::nullopt);

        found.reset();
        guardedStart(lookUp(&kit.pages, &found));
        // A new look-up remembers no earlier cursors, so c1 is followed again, and an empty page
        // with a cursor does not end the search.
        kit.pages.answer(2, pageOf({}, QStringLiteral("c1")));
        kit.pages.answer(3, pageOf({agentOf(QStringLiteral("a9"))}));
        QCOMPARE(found->value().agentId, QStringLiteral("a9"));
    }

    void theAddPageStaysOpenOnFailure()
    {
        ScriptedCalls<bool, ImAgent> adds;
        SharedAgentAddPage page([&adds](ImAgent agent) { return addThrough(&adds, std::move(agent)); });
        QSignalSpy closed(&page, &SharedAgentAddPage::closed);
        // Started but not awaited, so the add hangs in the scripted call while the test tries
        // other actions on the page.
        guardedStart(page.select(agentOf(QStringLiteral("a1"))));
        QVERIFY(page.isAdding());
        // Neither another choice nor the back button while adding.
        guardedStart(page.select(agentOf(QStringLiteral("a2"))));
        page.back();
        QCOMPARE(adds.count(), 1);
        QCOMPARE(closed.size(), 0);

        adds.fail(0, ImApiException(ImErrorKind::conflict));
        QVERIFY(!page.isAdding());
        QCOMPARE(page.errorText(), QStringLiteral("该 Agent 已在群聊中"));
        QCOMPARE(closed.size(), 0);

        // The new choice clears the old error at once, before its own answer is in.
        guardedStart(page.select(agentOf(QStringLiteral("a2"))));
        QCOMPARE(page.errorText(), std::nullopt);
        // Index 1 belongs to this choice, because the one ignored while adding never reached the
        // calls.
        adds.answer(1, true);
        QCOMPARE(closed.size(), 1);
        QVERIFY(page.isClosed());
    }
};

QTEST_GUILESS_MAIN(TestSharedAgentPicker)
#include "tst_shared_agent_picker.moc"
