#pragma once

// A home page's identity steps over a real lease guard, real identity members, real credential
// stores on in-memory secure storage (with its failure injection), a real provider registry and
// a real assistant binding; every other part of the page is a recording fake that appends the
// step it was asked for to one ordered list, `steps`. A step can be made to throw (`failing`)
// or, when it is awaited, to wait until the test releases it (`hold`).

#include "base/activity/activity_registry.h"
#include "base/app_paths.h"
#include "base/platform/guarded_start.h"
#include "base/platform/serial_chain.h"
#include "fake_assistant_service.h"
#include "in_memory_secure_storage.h"
#include "large_assistant_history.h"
#include "net/signin/business_provider_registry.h"
#include "net/signin/crm_sign_in_client.h"
#include "records/identity/business_sign_in.h"
#include "records/identity/login_result.h"
#include "records/provider/dovetta_session.h"
#include "records/provider/pellum_session.h"
#include "state/assistant/assistant_binding_coordinator.h"
#include "state/assistant/assistant_controller.h"
#include "state/assistant/assistant_repository.h"
#include "state/assistant/json_assistant_history_store.h"
#include "state/home/home_identity_flow.h"
#include "state/home/home_identity_resume.h"
#include "state/session/provider_credential_scope.h"
#include "state/session/provider_selection_store.h"
#include "test_wait.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace vandrel::testing {

// A CRM identity of the loopback kind: subject "staff:<id>", device hub user "u-<id>".
inline Json homeFlowMeJson(int staffId, bool lumadeck = true, bool im = true)
{
    // For staff id 7 the subject is "staff:7" and the device hub user is "u-7". The hub user is
    // written even when `lumadeck` is false, because the capability flag alone says whether the
    // hub may be used.
    const std::string sub = "staff:" + std::to_string(staffId);
    return Json{{"principal",
                 {{"sub", sub},
                  {"principal_type", "staff"},
                  {"staff_id", staffId},
                  {"name", "张三"},
                  {"lumadeck_user_id", "u-" + std::to_string(staffId)}}},
                {"roles", Json::array({"staff", "team_member"})},
                {"capabilities", {{"im", im}, {"lumadeck", lumadeck}}}};
}

inline LoginResult homeFlowCrmResult(int staffId, bool lumadeck = true)
{
    // The session text follows the staff id (7 gives "sess-7"), so two identities never share one.
    // `im` stays at its default, so the capability is on.
    return LoginResult::v2(QStringLiteral("sess-") + QString::number(staffId),
                           QStringLiteral("https://identity.example.test/quorlin/api.do"),
                           homeFlowMeJson(staffId, lumadeck));
}

inline HubConfig homeFlowHubConfig(const QString& userId)
{
    // The client id is derived from the user ("u-7" gives "mobile-u-7"), while the token is the
    // same for every user, so tests tell configurations apart by `userId`.
    return HubConfig{.hubUrl = QStringLiteral("wss://hub.example.test/ws"),
                     .clientId = QStringLiteral("mobile-") + userId,
                     .token = QStringLiteral("legacy-token"),
                     .userId = userId};
}

inline PellumBusinessSession homeFlowPellumSession(const QString& userId = QStringLiteral("42"))
{
    const QString url = QStringLiteral("https://wholesale.example.test");
    // The session text carries the user id (42 gives "pellum-sess-42"). The same URL is passed
    // both as the only entry of the list and as the single URL after it, so the two agree.
    return PellumBusinessSession::create(QStringLiteral("pellum-sess-") + userId, userId,
                                         QStringLiteral("王五"), 7, std::nullopt, {url}, url);
}

inline DovettaBusinessSession homeFlowDovettaSession()
{
    return DovettaBusinessSession::create(QStringLiteral("shop-7"),
                                          QStringLiteral("https://diary.example.test"),
                                          QStringLiteral("https://erp.example.test/"),
                                          QStringLiteral("dovetta-sess-1"), QStringLiteral("sim-1"));
}

// A sign-in error's message, or the text of any other failure.
inline QString homeFlowErrorText(const std::exception_ptr& error)
{
    try {
        // The pointer must not be null, since rethrowing a null exception pointer is undefined.
        std::rethrow_exception(error);
    } catch (const BusinessAuthException& failure) {
        // This handler stands before the general one so that a sign-in failure is reported by
        // `message()` and not by `what()`.
        return failure.message();
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
    }
    // Reached only for a thrown value that is neither a sign-in failure nor a standard exception.
    return QStringLiteral("?");
}

// Owns everything the flow and the resume point at, and hands both of them callbacks that capture
// `this`. Tests set the answer fields, drive the flow with `resolve`, `logout` or `start`, and
// then compare `steps`, the real stores and `identity`.
struct HomeIdentityFlowFixture {
    // `sharedStorage` and `dataFolder` carry what a previous run left behind into this one.
    explicit HomeIdentityFlowFixture(
        VandrelProviderBuildConfig buildConfig = VandrelProviderBuildConfig::selectable(),
        std::shared_ptr<InMemorySecureStorage> sharedStorage = nullptr, const QString& dataFolder = {})
        : storage(sharedStorage ? std::move(sharedStorage) : std::make_shared<InMemorySecureStorage>())
    {
        // Set before anything that stores files is built, because document paths are taken from
        // this override. A folder passed in is not owned here and stays after the fixture, while
        // the fixture's own temporary one is deleted with it.
        AppPaths::setRootOverride(dataFolder.isEmpty() ? root.path() : dataFolder);
        registry =
            std::make_unique<BusinessProviderRegistry>(buildConfig, std::make_shared<CrmSignInClient>());
        // The coordinator calls this factory when it binds an identity, so an assistant is made
        // per binding and not at construction.
        assistant =
            AssistantBindingCoordinator::neutral([this](const AssistantPrincipalIdentity& identity,
                                                        const PrincipalCacheNamespace& cacheNamespace) {
                return makeAssistant(identity, cacheNamespace);
            });
        // The resume is built while `flow` is still null. That works because its callbacks look up
        // `flow` and `assistant` when they are called, so nothing may ask the resume to clear an
        // identity before the constructor ends.
        resume = std::make_unique<HomeIdentityResume>(resumeSources());
        flow = std::make_unique<HomeIdentityFlow>(flowSources(buildConfig.selectionAllowed));
    }

    ~HomeIdentityFlowFixture()
    {
        // Whatever still waits is let go, so nothing outlives the fakes it records into.
        for (const auto& gate : std::as_const(holds))
            gate->open();
        // The flow goes first because its sources hand out the resume. The assistant binding is
        // disposed after both, when neither can ask for it any more.
        flow.reset();
        resume.reset();
        // An exception leaving a destructor would end the whole test process, so a failed disposal
        // is turned into a warning.
        try {
            awaitTask(assistant->dispose());
        } catch (...) {
            qWarning("the assistant binding did not dispose");
        }
        // The override is static and would otherwise send the next test to a folder that is about
        // to be deleted.
        AppPaths::setRootOverride({});
    }

    // The callbacks hold `this`, and the flow and the resume hold the addresses of `guard` and
    // `identity`, so a copy would still drive the first object. Deleting the copy operations rules
    // out moves too.
    HomeIdentityFlowFixture(const HomeIdentityFlowFixture&) = delete;
    HomeIdentityFlowFixture& operator=(const HomeIdentityFlowFixture&) = delete;

    // --- What the fakes answer.
    bool pageMounted = true;
    // Read after the dialog step's gate opens, so a test can hold the dialog and decide the answer
    // while it is up.
    bool signOutConfirmed = true;
    LoginBusinessTab loginTab = LoginBusinessTab::crm;
    // The reader's answer to a clear; none: the clear throws.
    std::optional<bool> readerClears = true;
    // Whether a paused hub can resume as it is.
    bool hubResumable = true;
    // The identity service's answer to the resume: the stored `Me` itself unless set.
    std::function<Me(const StoredAppSession&)> identityService;
    // The account book picked in the Pellum dialog; none: "取消".
    std::optional<qint64> chosenBook;
    // The recorded steps that throw instead: every step whose name begins with one of these.
    QSet<QString> failing;

    // --- What was asked.
    QStringList steps;
    // Each entry is a notice's text with its duration; the step list only gets a plain "notice".
    QList<std::pair<QString, std::chrono::milliseconds>> notices;
    // The errors handed to a login page: the lease epoch of the page and the error's text.
    QList<std::pair<qint64, QString>> loginErrors;
    // Counted here and kept out of `steps`, so an extra repaint does not upset a comparison of the
    // ordered list.
    int rebuilds = 0;
    // One service per assistant built, oldest first, so the last entry belongs to the newest
    // binding.
    QList<std::shared_ptr<FakeAssistantService>> assistantServices;

    // The step `name` waits, when awaited, until the gate opens.
    std::shared_ptr<SerialChainGate> hold(const QString& name)
    {
        // The gate is shared by the table, the test and the waiting step. The key is the whole
        // step name with its argument: "im.teardown(keep)" is held, whereas "im.teardown" would
        // match nothing.
        auto gate = std::make_shared<SerialChainGate>();
        holds.insert(name, gate);
        return gate;
    }

    // The name is appended before the failure check, so a step that throws is still listed as
    // asked for. Matching is by prefix: "im.teardown" in `failing` stops both "im.teardown(keep)"
    // and "im.teardown(purge)".
    void record(const QString& name)
    {
        steps << name;
        for (const QString& prefix : std::as_const(failing)) {
            if (name.startsWith(prefix))
                throw std::runtime_error("scripted failure");
        }
    }

    // Takes the name by value because the coroutine may still be suspended when the caller's
    // string is gone. A scripted failure is thrown inside the task and so reaches whoever awaits
    // it.
    QCoro::Task<> recordAwaited(QString name)
    {
        record(name);
        // The step is already in `steps` when the wait starts, so a test can wait for its name and
        // then act while it is held. The gate is looked up once, so one added later does not stop
        // a step that has passed here.
        if (const auto gate = holds.value(name))
            co_await waitHomeStep(gate);
    }

    // Covers three outcomes after the step is recorded: true, false, or a thrown channel failure
    // when `readerClears` is empty. The failure text differs from the "scripted failure" of
    // `failing`, so a test can tell which one it met.
    QCoro::Task<bool> clearReader()
    {
        co_await recordAwaited(QStringLiteral("reader.clear"));
        if (!readerClears)
            throw std::runtime_error("reader channel failed");
        co_return *readerClears;
    }

    // The session is a copy held by the coroutine, which keeps it valid through a wait.
    // `identityService` is consulted after the wait, so an answer set while the step is held still
    // counts, and an exception it throws surfaces as the failed request.
    QCoro::Task<Me> answerIdentity(StoredAppSession session)
    {
        co_await recordAwaited(QStringLiteral("identity.me"));
        co_return identityService ? identityService(session) : session.me;
    }

    // The credential source becomes part of the step name, with "dialog.signOut(none)" when there
    // is none, so a test can check which source the dialog was told about.
    QCoro::Task<bool> confirm(std::optional<CredSource> source)
    {
        co_await recordAwaited(QStringLiteral("dialog.signOut(")
                               + (source ? credSourceName(*source) : QStringLiteral("none"))
                               + QLatin1Char(')'));
        co_return signOutConfirmed;
    }

    // Only the number of books is recorded: three books give "dialog.book(3)". `chosenBook` is
    // returned without checking that it is in the list, so a test must pick an id that fits.
    QCoro::Task<std::optional<qint64>> chooseBook(QList<PellumAccessibleTenant> books)
    {
        co_await recordAwaited(QStringLiteral("dialog.book(") + QString::number(books.size())
                               + QLatin1Char(')'));
        co_return chosenBook;
    }

    // --- Seeding and inspection of the real stores.
    std::shared_ptr<ProviderCredentialScope> scopeOf(BusinessProviderCode code) const
    {
        // Each call makes a new scope over the shared storage, so seeding and inspection work
        // through what is stored and not through a scope object the flow is using.
        return ProviderCredentialScope::create(code, storage);
    }
    bool storeCrm(const LoginResult& result) const
    {
        // The temporary scope lives until the end of this full expression, and so through the
        // awaited save. Keeping the task in a variable and awaiting it on another line would drop
        // this reference to the scope first. The other store helpers rely on the same thing.
        return awaitTask(scopeOf(BusinessProviderCode::crm)->crmAppSessionStore().save(result));
    }
    bool storeLegacy(const HubConfig& config) const
    {
        return awaitTask(scopeOf(BusinessProviderCode::crm)->crmLegacyStore().save(config));
    }
    bool storePellum(const PellumBusinessSession& session) const
    {
        return awaitTask(scopeOf(BusinessProviderCode::pellum)->pellumSessionStore().save(session));
    }
    bool storeDovetta(const DovettaBusinessSession& session) const
    {
        return awaitTask(scopeOf(BusinessProviderCode::dovetta)->dovettaSessionStore().save(session));
    }
    bool crmStored() const
    {
        return awaitTask(scopeOf(BusinessProviderCode::crm)->loadStoredLogin()).loginResult.has_value();
    }
    bool pellumStored() const
    {
        // Any status other than absent counts as stored, so this tells whether an entry is there
        // and not whether it can be used.
        return awaitTask(scopeOf(BusinessProviderCode::pellum)->pellumSessionStore().load()).status
               != PellumSessionLoadStatus::absent;
    }

    // --- Driving the flow.
    ProviderSessionResolution resolve(BusinessProviderCode code)
    {
        // Blocks the test body until the flow ends, so a step held by a gate cannot be released
        // from the lines that follow. Use `start` for a flow that has to stop midway.
        return awaitTask(flow->resolveProviderSession(code));
    }
    void logout() { awaitTask(flow->logout()); }
    // Starts a step without waiting for it; the outcome fills in when it ends.
    template <typename T> static std::shared_ptr<detail::TaskOutcome<T>> start(QCoro::Task<T> task)
    {
        auto outcome = std::make_shared<detail::TaskOutcome<T>>();
        detail::collectOutcome(std::move(task), outcome);
        return outcome;
    }
    // Compares whole names: after "hub.apply(u-7)" was recorded, asking for "hub.apply" gives
    // false.
    bool stepped(const QString& name) const { return steps.contains(name); }
    // The recorded steps from now on only.
    void forgetSteps()
    {
        // Login errors, the rebuild count and the assistant services are not cleared and go on
        // growing over the whole test.
        steps.clear();
        notices.clear();
    }

    std::optional<PrincipalCacheNamespace> boundNamespace() const { return assistant->boundNamespace(); }

    // --- The bound assistant's history, for the tests of a free UI thread.
    // Leaves a history of about 8 MB for `principal`, as an earlier run of the identity would.
    bool storeLargeHistory(const PrincipalCacheNamespace& principal) const
    {
        // Writes below the documents folder in force now, so it needs a living fixture. Call it
        // before the principal is bound, since the assistant reads its history while it
        // initializes.
        return writeLargeAssistantHistory(AppPaths::documents(), principal, 1600);
    }
    // Waits until the bound assistant has read its history; false without one, or when the
    // history did not load.
    bool assistantHistoryLoaded(std::chrono::milliseconds bound = std::chrono::seconds(60)) const
    {
        // The copy keeps this controller alive during the wait even if the binding moves to
        // another identity meanwhile.
        const std::shared_ptr<AssistantController> controller = assistant->controller();
        if (!controller)
            return false;
        awaitTask(controller->initialization(), bound);
        // Finished initialization is not enough: a notice about the history also counts as a
        // failed load.
        return !controller->isHistoryLoading() && !controller->historyNoticeText();
    }
    // Makes "choice.save" also write the real provider selection file of the documents folder.
    void saveProviderChoicesToFile() { providerChoices.emplace(AppPaths::documents()); }

    // Declared first and therefore destroyed last, so the folder is still there while the other
    // members go.
    QTemporaryDir root;
    // Repositories and controllers are handed this registry, so it is declared ahead of the
    // assistant binding that keeps them.
    ActivityRegistry activity;
    std::shared_ptr<InMemorySecureStorage> storage;
    // The guard and the identity below are passed by address to both the flow and the resume, and
    // must outlive them.
    ProviderRuntimeLeaseGuard guard;
    HomeIdentityMembers identity;
    // Null: the build's provider configuration is an error.
    std::unique_ptr<BusinessProviderRegistry> registry;
    std::unique_ptr<AssistantBindingCoordinator> assistant;
    std::unique_ptr<HomeIdentityResume> resume;
    std::unique_ptr<HomeIdentityFlow> flow;
    QHash<QString, std::shared_ptr<SerialChainGate>> holds;
    // Empty until `saveProviderChoicesToFile` is called; until then a saved choice is only a
    // recorded step.
    std::optional<ProviderSelectionStore> providerChoices;

private:
    std::shared_ptr<AssistantController> makeAssistant(const AssistantPrincipalIdentity& identity,
                                                       const PrincipalCacheNamespace& cacheNamespace)
    {
        // Recorded before anything is built, so when binding is scripted to fail no service is
        // added to `assistantServices`.
        record(QStringLiteral("assistant.bind(") + identity.stableSubject + QLatin1Char(')'));
        auto service = std::make_shared<FakeAssistantService>();
        assistantServices << service;
        auto repository = std::make_shared<AssistantRepository>(
            service, activity, std::make_shared<JsonAssistantHistoryStore>(cacheNamespace),
            std::chrono::seconds(180), nullptr);
        return std::make_shared<AssistantController>(activity, cacheNamespace.subject(),
                                                     BusinessProviderCode::pellum, repository);
    }

    // Steps the resume has in common with the flow use the same names, such as "im.setup" and
    // "hub.apply(...)", so one list shows them in their true order. The hub is different: the
    // resume records "hub.pause" where the flow records "hub.suspend".
    HomeIdentityResumeSources resumeSources()
    {
        HomeIdentityResumeSources sources;
        sources.leaseGuard = &guard;
        sources.identity = &identity;
        sources.assistantBinding = [this]() { return assistant.get(); };
        sources.teardownPraxenChatFeed = [this]() { record(QStringLiteral("praxen.teardown")); };
        // This callback returns the task and is not a coroutine itself. A lambda that awaited
        // would read its captures from the lambda object after each suspension, which must then
        // outlive the wait.
        sources.teardownMessaging = [this]() { return recordAwaited(QStringLiteral("im.teardown(keep)")); };
        sources.setupMessaging = [this]() { return recordAwaited(QStringLiteral("im.setup")); };
        sources.suspendHub = [this]() { record(QStringLiteral("hub.pause")); };
        // The hub user is the only argument kept: "hub.resume(u-7)", or "hub.resume(-)" without a
        // configuration. The returned flag decides whether the hub was taken up as it is.
        sources.resumeHub = [this](const Me&, const std::optional<HubConfig>& config,
                                   const PrincipalCacheNamespace&) {
            record(QStringLiteral("hub.resume(") + (config ? config->userId : QStringLiteral("-"))
                   + QLatin1Char(')'));
            return hubResumable;
        };
        sources.applyHubIdentity = [this](Me, std::optional<HubConfig> config, PrincipalCacheNamespace) {
            return recordAwaited(QStringLiteral("hub.apply(")
                                 + (config ? config->userId : QStringLiteral("-")) + QLatin1Char(')'));
        };
        sources.popSignedInRoutes = [this]() { record(QStringLiteral("routes.pop")); };
        // Goes to the real flow and not to a fake, so the steps of that clearing appear in the
        // same list.
        sources.clearIdentity = [this](ProviderRuntimeLease lease, AssistantIdentityLossReason reason) {
            return flow->clearIdentity(std::move(lease), reason);
        };
        sources.mounted = [this]() { return pageMounted; };
        sources.rebuild = [this]() { ++rebuilds; };
        sources.fetchMe = [this](StoredAppSession session) { return answerIdentity(std::move(session)); };
        return sources;
    }

    // `selectionAllowed` is passed in from the build configuration, so it agrees with the registry
    // made from the same one.
    HomeIdentityFlowSources flowSources(bool selectionAllowed)
    {
        HomeIdentityFlowSources sources;
        sources.leaseGuard = &guard;
        sources.identity = &identity;
        // Asked for at each call, so a test can reset `registry` after construction to get the
        // configuration error.
        sources.providerRegistry = [this]() { return registry.get(); };
        sources.secureStorage = storage;
        sources.assistantBinding = [this]() { return assistant.get(); };
        sources.identityResume = [this]() { return resume.get(); };
        sources.invalidatePushIdentity = [this](qint64 epoch) {
            record(QStringLiteral("push.invalidate(") + QString::number(epoch) + QLatin1Char(')'));
        };
        sources.suspendHub = [this]() { return recordAwaited(QStringLiteral("hub.suspend")); };
        sources.purgeHub = [this](PrincipalCacheNamespace principalNamespace) {
            return recordAwaited(QStringLiteral("hub.purge(") + principalNamespace.subject()
                                 + QLatin1Char(')'));
        };
        sources.applyHubIdentity = [this](Me, std::optional<HubConfig> config, PrincipalCacheNamespace) {
            return recordAwaited(QStringLiteral("hub.apply(")
                                 + (config ? config->userId : QStringLiteral("-")) + QLatin1Char(')'));
        };
        sources.teardownPraxenChatFeed = [this]() { record(QStringLiteral("praxen.teardown")); };
        // The flag is spelled out in the name, which lets a test prove whether local message data
        // was to be kept or purged.
        sources.teardownMessaging = [this](bool purgeLocalData) {
            return recordAwaited(purgeLocalData ? QStringLiteral("im.teardown(purge)")
                                                : QStringLiteral("im.teardown(keep)"));
        };
        sources.setupMessaging = [this]() { return recordAwaited(QStringLiteral("im.setup")); };
        sources.forgetForeignReadCursors = [this](const PrincipalCacheNamespace&) {
            record(QStringLiteral("cursors.forget"));
        };
        sources.clearLargeTextReader = [this]() { return clearReader(); };
        sources.popSignedInRoutes = [this]() { record(QStringLiteral("routes.pop")); };
        sources.mounted = [this]() { return pageMounted; };
        sources.rebuild = [this]() { ++rebuilds; };
        // The step comes first, so a notice scripted to fail leaves no entry in `notices`.
        sources.showNotice = [this](const QString& text, std::chrono::milliseconds duration) {
            record(QStringLiteral("notice"));
            notices.append({text, duration});
        };
        // Kept out of `steps`, so it cannot be held or made to fail. The error is turned into text
        // here, which lets tests compare strings.
        sources.showLoginError = [this](const ProviderRuntimeLease& lease, std::exception_ptr error) {
            loginErrors.append({lease.epoch(), homeFlowErrorText(error)});
        };
        sources.confirmSignOut = [this](std::optional<CredSource> source) { return confirm(source); };
        sources.choosePellumBook = [this](QList<PellumAccessibleTenant> books) {
            return chooseBook(std::move(books));
        };
        // The real save is started but not awaited here, so the step may be listed before the file
        // is written; a test has to wait for the file. A scripted failure throws first and nothing
        // is saved.
        sources.saveProviderChoice = [this](BusinessProviderCode code) {
            record(QStringLiteral("choice.save(") + wireCode(code) + QLatin1Char(')'));
            if (providerChoices)
                guardedStart(providerChoices->save(code), "test.provider-choice");
        };
        sources.loginBusinessTab = [this]() { return loginTab; };
        sources.resetGarmentLogin = [this]() { return recordAwaited(QStringLiteral("garment.reset")); };
        sources.selectionAllowed = selectionAllowed;
        return sources;
    }
};

// What the identity-flow tests compare a resolution and a signed-out page with.
inline ProviderSessionResolution flowAuthenticated(BusinessProviderCode code)
{
    // Only the provider is named, so the remaining fields of the expected value keep their
    // defaults. The same holds for the unauthenticated one below.
    return ProviderSessionAuthenticated{.providerCode = code};
}

inline ProviderSessionResolution flowUnauthenticated(BusinessProviderCode code)
{
    return ProviderSessionUnauthenticated{.providerCode = code};
}

// Searches the storage's whole operation log. With storage shared between two fixtures, a removal
// made during the earlier run counts too, unless the log was cleared in between.
inline bool flowRemovedAnything(const InMemorySecureStorage& storage)
{
    const QStringList operations = storage.operations();
    return std::any_of(operations.begin(), operations.end(), [](const QString& operation) {
        return operation.startsWith(QStringLiteral("remove:"));
    });
}

// Needs the page to be settled and every trace of an identity gone, including the assistant's
// binding. A page that has not settled yet gives false even though it has no identity, and so does
// a single leftover such as `storedSession`.
inline bool flowSignedOut(const HomeIdentityFlowFixture& rig)
{
    const HomeIdentityMembers& m = rig.identity;
    return m.identitySettled && !m.providerContext && !m.principalNamespace && !m.me && !m.confirmedMe
           && !m.storedSession && !m.credentialSource && !m.identityRefreshing && !rig.boundNamespace();
}

} // namespace vandrel::testing
