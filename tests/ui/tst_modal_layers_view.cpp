// Every menu, panel and dialog of the views (each ModalLayer, each ModalMenu, the archive toast),
// opened as the views open it where a scene of its own allows (else opened directly), over a
// target that takes presses, as rows and buttons lie beneath them in the windows: a click sent to the
// window on every enabled control of the layer (each tap handler and button found in it) reaches
// that control once and nothing beneath. Then a click beside the layer reaches nothing beneath
// either (and closes it where it closes so), and Escape closes it and gives the keyboard back to
// the control that opened it.
#include "scene_graph_run.h"
#include "wait_bounds.h"

#include "desktop/profile_card_test_support.h"
#include "qml_scene.h"
#include "records/praxen/praxen_login_link.h"
#include "signin/login_page_fakes.h"
#include "ui/desktop/desktop_shell_inputs.h"
#include "ui/desktop/desktop_shell_state.h"
#include "ui/home/home_dialogs.h"
#include "ui/links/link_launcher.h"
#include "ui/picker/person_picker_page_model.h"
#include "ui/picker/room_picker_model.h"
#include "ui/room/room_bundle_detail_model.h"
#include "ui/room/room_link_actions.h"
#include "ui/room/room_member_profile_card.h"
#include "ui/room/room_row_rules.h"
#include "ui/signin/login_page_model.h"

#include <QCoroTask>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

using namespace vandrel;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

// The target beneath fills the window: a control's exclusive handler and a watcher, as rows
// carry them. `opener` is the control that opens the layer and holds the keyboard before; a row
// whose layer opens from a control of its own names that one instead. A row's QML is put in the
// root, so it may add properties and an `openIt()` to it and set `layerItem` to its layer.
QByteArray modalLayerScene(const QByteArray& layer)
{
    return R"(
import QtQuick
import Vandrel
Rectangle {
    id: root
    anchors.fill: parent
    color: "white"
    property int underneath: 0
    property QtObject layerItem
    ExclusiveTapHandler { onTapped: root.underneath += 1 }
    TapHandler { gesturePolicy: TapHandler.DragThreshold; onTapped: root.underneath += 1 }
    Rectangle {
        id: opener
        objectName: "opener"
        width: 40
        height: 40
        focus: true
        activeFocusOnTab: true
    }
    )" + layer
           + R"(
}
)";
}

// A row's scene: the window, and the stand-ins made in C++ that its layer's view needs, which go
// before the scene does.
struct LayerScene {
    explicit LayerScene(const QByteArray& layer)
        : scene(modalLayerScene(layer), QSize(960, 640))
    {
    }
    QQuickItem* root() const { return scene.root(); }
    template <typename T> T* hold(std::unique_ptr<T> object)
    {
        T* kept = object.get();
        held.push_back(std::shared_ptr<T>(std::move(object)));
        return kept;
    }
    void rightClick(const char* name, QPointF at)
    {
        QQuickItem* item = scene.find(name);
        QVERIFY2(item, name);
        QTest::mouseClick(&scene.window(), Qt::RightButton, {}, item->mapToScene(at).toPoint());
    }

    QmlScene scene;
    QTemporaryDir files;
    std::vector<std::shared_ptr<void>> held;
};

struct LayerRow {
    QByteArray qml;
    // The layer's object name, where the scene's `layerItem` does not name it.
    const char* layer = "layer";
    // The control that opens the layer and gets the keyboard back when it closes.
    const char* opener = "opener";
    // A press beside it closes it (else it stays: only its own controls end it).
    bool closesBeside = true;
    // Escape closes it (else Escape belongs to what the layer stands for, which keeps it).
    bool escapeCloses = true;
    // Makes what the layer's view needs beyond its QML.
    std::function<void(LayerScene&)> prepare;
    // Opens the layer where the views open it from C++ or by a press; else the root's or the
    // layer's openIt(), else its open().
    std::function<void(LayerScene&)> open;
    // Why this build cannot show the layer at all; empty when it can.
    std::function<QString()> unavailable;
    // A notice beside the views rather than a layer over them: it takes neither the keyboard
    // nor the presses beside it, and goes by its own timer or close button, not by Escape.
    bool notice = false;
};

QObject* layerOfRow(LayerScene& scene, const LayerRow& row)
{
    if (auto* layer = scene.root()->property("layerItem").value<QObject*>())
        return layer;
    return scene.root()->findChild<QObject*>(QString::fromLatin1(row.layer));
}

bool layerShown(QObject* layer) { return layer && layer->property("visible").toBool(); }

// The item that holds a popup's background and content.
QQuickItem* layerPopupItem(QObject* layer)
{
    auto* content = layer ? layer->property("contentItem").value<QQuickItem*>() : nullptr;
    return content ? content->parentItem() : nullptr;
}

// A control of a shown layer: a tap handler (with the item it acts for) or a button.
struct LayerControl {
    QPointer<QObject> acting;
    QPointer<QQuickItem> item;
    bool button = false;
};

// Every enabled control whose item shows inside the layer.
QList<LayerControl> layerControls(QQuickItem* popupItem)
{
    QList<LayerControl> controls;
    QList<QQuickItem*> items{popupItem};
    while (!items.isEmpty()) {
        QQuickItem* item = items.takeFirst();
        if (!item->isVisible() || !item->isEnabled())
            continue;
        if (item->inherits("QQuickAbstractButton"))
            controls << LayerControl{item, item, true};
        for (QObject* child : item->children()) {
            if (child->inherits("QQuickTapHandler") && child->property("enabled").toBool())
                controls << LayerControl{child, item, false};
        }
        items << item->childItems();
    }
    return controls;
}

// Where a press reaches `control` itself: a point of its item inside the layer and the window
// that no other control inside it covers (a row's own button is a control of its own).
std::optional<QPoint> layerPressPoint(const LayerControl& control, const QList<LayerControl>& all,
                                      QQuickItem* popupItem, const QQuickWindow& window)
{
    QQuickItem* item = control.item;
    const QRectF shown =
        popupItem->mapRectToScene(popupItem->boundingRect()) & QRectF(QPointF(0, 0), QSizeF(window.size()));
    QList<QPointF> candidates{QPointF(item->width() / 2, item->height() / 2)};
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 5; ++column)
            candidates << QPointF(item->width() * (column + 0.5) / 5, item->height() * (row + 0.5) / 5);
    }
    for (const QPointF& candidate : std::as_const(candidates)) {
        const QPointF at = item->mapToScene(candidate);
        if (!shown.contains(at))
            continue;
        bool covered = false;
        for (const LayerControl& other : all) {
            QQuickItem* inner = other.item;
            if (!inner || inner == item || !item->isAncestorOf(inner))
                continue;
            covered = covered || inner->contains(inner->mapFromScene(at));
        }
        if (!covered)
            return at.toPoint();
    }
    return std::nullopt;
}

// The topmost visible item at `at` of the window, for a failure's message.
QString layerItemAt(QQuickItem* item, QPointF at)
{
    const QList<QQuickItem*> children = item->childItems();
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        QQuickItem* child = *it;
        if (child->isVisible() && child->contains(child->mapFromScene(at)))
            return layerItemAt(child, at);
    }
    return item->objectName() + QLatin1Char(' ') + QString::fromLatin1(item->metaObject()->className())
           + QLatin1Char(' ') + QString::number(item->mapRectToScene(item->boundingRect()).x())
           + QLatin1Char(',') + QString::number(item->mapRectToScene(item->boundingRect()).y());
}

// Closes every other popup a control opened over the layer (a menu's own submenu, a question).
void closeLayersAbove(QQuickItem* root, QObject* layer)
{
    for (QObject* popup : root->findChildren<QObject*>()) {
        if (popup != layer && popup->inherits("QQuickPopup") && popup->property("visible").toBool())
            QMetaObject::invokeMethod(popup, "close");
    }
}

// A question asked of the page's dialogs, answered by the dialog.
QCoro::Task<> layerAwaitSignOut(QCoro::Task<bool> question) { co_await std::move(question); }
QCoro::Task<> layerAwaitBook(QCoro::Task<std::optional<qint64>> question) { co_await std::move(question); }
QCoro::Task<> layerAwaitRestore(QCoro::Task<bool> question) { co_await std::move(question); }

QList<PellumAccessibleTenant> layerBooks()
{
    return {PellumAccessibleTenant::create(101, QStringLiteral("杭州总店"), Json{{"bizUnitId", 101}}),
            PellumAccessibleTenant::create(202, QStringLiteral("广州分店"), Json{{"bizUnitId", 202}})};
}

const QList<ImPersonOption> kLayerPeople{ImPersonOption{.principal = QStringLiteral("staff:1002"),
                                                        .name = QStringLiteral("周敏"),
                                                        .departmentLabel = QStringLiteral("面料采购部")},
                                         ImPersonOption{.principal = QStringLiteral("staff:1003"),
                                                        .name = QStringLiteral("陈刚"),
                                                        .departmentLabel = QStringLiteral("仓储部")}};

PersonPickerSources layerPickerSources()
{
    PersonPickerSources sources;
    sources.searchPeople = [](QString) -> QCoro::Task<QList<ImPersonOption>> { co_return kLayerPeople; };
    sources.browseRecentPeople = [](std::optional<QString>, int) -> QCoro::Task<ImPeoplePage> {
        co_return ImPeoplePage{.items = kLayerPeople};
    };
    sources.startDirectChat = [](ImPersonOption) -> QCoro::Task<QString> {
        co_return QStringLiteral("room-1");
    };
    return sources;
}

ImBundleDetail layerBundle()
{
    return ImBundleDetail{.title = QStringLiteral("聊天记录"),
                          .count = 2,
                          .items = {ImBundleItem{.ordinal = 1,
                                                 .senderDisplayName = QStringLiteral("周敏"),
                                                 .sentAt = QStringLiteral("2025-03-07T01:05:00Z"),
                                                 .renderType = QStringLiteral("text"),
                                                 .text = QStringLiteral("林经理，春季新款的报价单发您了")},
                                    ImBundleItem{.ordinal = 2,
                                                 .senderDisplayName = QStringLiteral("林晓"),
                                                 .sentAt = QStringLiteral("2025-03-07T01:12:00Z"),
                                                 .renderType = QStringLiteral("text"),
                                                 .text = QStringLiteral("收到，这款棉麻的起订量是多少？")}}};
}

const QList<RoomForwardTarget> kLayerTargets{
    RoomForwardTarget{
        .roomId = QStringLiteral("room-a"), .title = QStringLiteral("面料采购群"), .isGroup = true},
    RoomForwardTarget{.roomId = QStringLiteral("room-b"), .title = QStringLiteral("周敏")}};

// A room page with one link card of another staff member's Praxen sign-in link, which the room
// refuses to open; the launcher stands in for the desktop's browser.
class LayerLinkLauncher final : public LinkLauncher {
public:
    bool openExternally(const QUrl&) override { return true; }
};

struct LayerLinkPage {
    LayerLinkPage()
    {
        const QString link = QStringLiteral("https://") + praxenWebHost() + QStringLiteral("/login?for=43");
        card = RoomChatRow{.seq = 5,
                           .msgId = 50,
                           .text = link,
                           .roleKind = RoleKind::team,
                           .msgType = QStringLiteral("text")};
        card.senderPrincipal = QStringLiteral("staff:2");
        card.link = projectImLink(false, card.msgType, false, false, link);
        actions = std::make_unique<RoomLinkActions>(RoomLinkActions::Page{
            .rows = [this] { return QList<RoomChatRow>{card}; },
            .freshRow = [this](const RoomChatRow& row) { return roomFreshRow({card}, row); },
            .staffId = [] { return std::optional<QString>(QStringLiteral("42")); },
            .multiSelecting = [] { return false; },
            .showNotice = [](const QString&) {},
        });
    }

    LayerLinkLauncher launcher;
    ScopedLinkLauncher scope{&launcher};
    RoomChatRow card;
    std::unique_ptr<RoomLinkActions> actions;
};

} // namespace

// One row per layer: every menu, panel and dialog under the views, each with the least it needs
// to open with plausible content.
const QList<QPair<const char*, LayerRow>>& layerRows()
{
    static const QList<QPair<const char*, LayerRow>> rows{
        {"account menu", {.qml = R"(
    DesktopAccountMenu {
        objectName: "layer"
        x: 60; y: 60; width: 260
        name: "林晓"; account: "13900000001"; initial: "林"
        archivedCount: 2; profileAvailable: true; signOutAvailable: true
    })"}},
        {"history menu", {.qml = R"(
    DesktopHistoryMenu {
        id: layer
        objectName: "layer"
        function openIt() { layer.openAt("c1", "夏季面料", Qt.point(80, 80)) }
    })"}},
        {"confirmation", {.qml = R"(
    RoomConfirmDialog {
        id: layer
        objectName: "layer"
        title: "转让群主"; text: "确定吗？"; yesText: "确认"
        function openIt() { layer.asking = true }
        onAnswered: layer.asking = false
    })"}},
        {"archive question", {.qml = R"(
    DesktopArchiveConfirmDialog {
        id: layer
        objectName: "layer"
        function openIt() { layer.openFor("c1") }
    })"}},
        {"rename dialog", {.qml = R"(
    DesktopRenameConversationDialog {
        id: layer
        objectName: "layer"
        function openIt() { layer.openFor("c1", "夏季面料") }
    })"}},
        {"archived conversations", {.qml = R"(
    DesktopAssistantHistory { id: history }
    DesktopArchivedDialog { objectName: "layer"; history: history }
    function openIt() { history.openArchivedDialog() }
)"}},
        // The account dialogs' loader makes the card and the update dialog for one showing.
        {"profile card",
         {.qml = R"(
    DesktopShellState { id: shellState; objectName: "shell-state" }
    DesktopAccountDialogHost { objectName: "dialog-host"; anchors.fill: parent; shell: shellState }
)",
          .layer = "desktop-profile-card-popup",
          .prepare =
              [](LayerScene& s) {
                  using namespace vandrel::testing::profile;
                  auto* inputs = s.hold(std::make_unique<DesktopShellInputs>());
                  auto* operations = s.hold(std::make_unique<ProfileOperations>());
                  auto* shell = s.scene.find<DesktopShellState>("shell-state");
                  QVERIFY(shell);
                  shell->setInputs(inputs);
                  s.scene.find<QObject>("dialog-host")->setProperty("inputs", QVariant::fromValue(inputs));
                  // The avatar's change goes through the system's file picker,
                  // a window of its own (tests/ui/filedialog): not offered here.
                  DesktopProfileActions actions = operations->actions();
                  actions.uploadAvatar = nullptr;
                  inputs->setProfile(profileValues(), std::move(actions));
              },
          .open = [](LayerScene& s) { s.scene.find<DesktopShellState>("shell-state")->openProfileCard(); }}},
        {"software update",
         {.qml = R"(
    property Component updateMaker: Component { SoftwareUpdateDialog {} }
    property Item host
    function openIt() {
        if (root.host)
            root.host.destroy()
        root.host = root.updateMaker.createObject(root)
    }
)",
          .layer = "software-update-popup"}},
        {"group rename editor", {.qml = R"(
    GroupRenameEditor { objectName: "layer" }
)"}},
        // Made by its opener for one showing and destroyed when it closes.
        {"image preview",
         {.qml = R"(
    property url previewFile
    property Component previewMaker: Component { ImagePreviewDialog { saveOffered: true } }
    function openIt() {
        root.layerItem = root.previewMaker.createObject(root, { localFile: root.previewFile })
        root.layerItem.open()
    }
)",
          .prepare =
              [](LayerScene& s) {
                  QImage picture(320, 200, QImage::Format_RGB32);
                  picture.fill(QColor(0x4a, 0x90, 0xd9));
                  const QString path = s.files.filePath(QStringLiteral("样衣.png"));
                  QVERIFY(picture.save(path));
                  s.root()->setProperty("previewFile", QUrl::fromLocalFile(path));
              }}},
        {"takeover question",
         {.qml = R"(
    LoginPageModel { id: loginModel; objectName: "login-model" }
    LoginTakeoverDialog { objectName: "layer"; model: loginModel }
)",
          .closesBeside = false,
          .prepare =
              [](LayerScene& s) {
                  auto* backend = s.hold(std::make_unique<vandrel::test::LoginFakeBackend>());
                  auto* model = s.scene.find<LoginPageModel>("login-model");
                  QVERIFY(model);
                  model->setInputs(backend->inputs(BusinessProviderCode::dovetta, true));
                  model->setAccountText(QStringLiteral("shop-owner"));
                  model->setSecretText(QStringLiteral("secret-1"));
                  model->setConsent(true);
                  backend->loginEnd = vandrel::test::LoginFakeEnd::takeover;
              },
          .open = [](LayerScene& s) { s.scene.find<LoginPageModel>("login-model")->login(); }}},
        {"account book choice",
         {.qml = R"(
    HomeDialogs { id: questions; objectName: "home-dialogs" }
    PellumBookDialog { objectName: "layer"; dialogs: questions }
)",
          .closesBeside = false,
          .open =
              [](LayerScene& s) {
                  layerAwaitBook(s.scene.find<HomeDialogs>("home-dialogs")->choosePellumBook(layerBooks()));
              }}},
        {"sign-out question",
         {.qml = R"(
    HomeDialogs { id: questions; objectName: "home-dialogs" }
    SignOutDialog { objectName: "layer"; dialogs: questions }
)",
          .open =
              [](LayerScene& s) {
                  layerAwaitSignOut(
                      s.scene.find<HomeDialogs>("home-dialogs")->confirmSignOut(CredSource::store));
              }}},
        // Each opening is a picker of its own, as the home page makes one per compose.
        {"people picker",
         {.qml = R"(
    property PersonPickerPageModel pickerModel
    PersonPickerDialog { objectName: "layer"; pickerModel: root.pickerModel }
)",
          .closesBeside = false,
          .open =
              [](LayerScene& s) {
                  auto* model = s.hold(std::make_unique<PersonPickerPageModel>(
                      PersonPickerOptions{.mode = PersonPickerMode::direct,
                                          .excludedPrincipals = {QStringLiteral("staff:1001")},
                                          .presentAsDialog = true},
                      layerPickerSources()));
                  s.root()->setProperty("pickerModel", QVariant::fromValue(model));
              }}},
        {"room picker",
         {.qml = R"(
    property RoomPickerModel roomPickerModel
    RoomPickerDialog { objectName: "layer"; pickerModel: root.roomPickerModel }
)",
          .closesBeside = false,
          .open =
              [](LayerScene& s) {
                  auto* model = s.hold(std::make_unique<RoomPickerModel>(
                      RoomPickerOptions{.targets = kLayerTargets,
                                        .submit = [](QString) -> QCoro::Task<RoomForwardOutcome> {
                                            co_return RoomForwardOutcome{.ok = true};
                                        },
                                        .sourceRoomId = QStringLiteral("room-src"),
                                        .sourceSummary = QStringLiteral("林经理，春季新款的报价单发您了")}));
                  s.root()->setProperty("roomPickerModel", QVariant::fromValue(model));
              }}},
        {"bundle viewer",
         {.qml = R"(
    property RoomBundleDetailModel bundleModel
    RoomBundleDetailDialog { objectName: "layer"; detailModel: root.bundleModel }
)",
          .closesBeside = false,
          .open =
              [](LayerScene& s) {
                  auto* model = s.hold(std::make_unique<RoomBundleDetailModel>(
                      []() -> QCoro::Task<ImBundleDetail> { co_return layerBundle(); }, true));
                  s.root()->setProperty("bundleModel", QVariant::fromValue(model));
              }}},
        {"member profile card",
         {.qml = R"(
    property RoomMemberProfileCard profile
    RoomMemberProfileDialog { objectName: "layer"; profile: root.profile; reducedMotion: true }
)",
          .open =
              [](LayerScene& s) {
                  auto* card = s.hold(std::make_unique<RoomMemberProfileCard>(
                      RoomMemberProfileInputs{
                          .principal = QStringLiteral("staff:1002"),
                          .displayName = QStringLiteral("周敏"),
                          .signature = QStringLiteral("面料的事找我"),
                          .roleLabel = QStringLiteral("群管理员"),
                          .canMessage = true,
                          .canDemote = true,
                          .canRemove = true,
                          .searchPeople = [](QString) -> QCoro::Task<QList<ImPersonOption>> {
                              co_return kLayerPeople;
                          }},
                      nullptr, [](const QString&, bool, std::function<void(bool)> done) {
                          done(false);
                          return std::function<void()>();
                      }));
                  s.root()->setProperty("profile", QVariant::fromValue(card));
              }}},
        {"avatar reset question",
         {.qml = R"(
    property RoomMemberProfilePresenter presenter
    RoomAgentRestoreConfirmDialog { objectName: "layer"; presenter: root.presenter }
)",
          .prepare =
              [](LayerScene& s) {
                  auto* presenter = s.hold(std::make_unique<RoomMemberProfilePresenter>());
                  s.root()->setProperty("presenter", QVariant::fromValue(presenter));
              },
          .open =
              [](LayerScene& s) {
                  auto* presenter = s.root()->property("presenter").value<RoomMemberProfilePresenter*>();
                  layerAwaitRestore(presenter->confirmRestore(true));
              }}},
        {"link refusal",
         {.qml = R"(
    property RoomLinkActions links
    RoomLinkRefusalDialog { objectName: "layer"; links: root.links }
)",
          .prepare =
              [](LayerScene& s) {
                  auto* page = s.hold(std::make_unique<LayerLinkPage>());
                  s.root()->setProperty("links", QVariant::fromValue(page->actions.get()));
              },
          .open =
              [](LayerScene& s) {
                  auto* links = s.root()->property("links").value<RoomLinkActions*>();
                  links->openCard(roomMessageIdentityKey(
                      RoomChatRow{.seq = 5, .msgId = 50, .msgType = QStringLiteral("text")}));
              },
          .unavailable =
              []() {
                  return praxenWebHost().isEmpty() ? QStringLiteral("this build names no Praxen host")
                                                   : QString();
              }}},
        {"archive notice",
         {.qml = R"(
    DesktopArchiveToast {
        id: toast
        objectName: "layer"
        onDismissRequested: toast.message = ""
        function openIt() { toast.message = "已归档「夏季面料」" }
    }
)",
          .notice = true}},
        {"video player", {.qml = R"(
    property Component videoMaker: Component {
        RoomVideoPlayerDialog { meta: ({ name: "样衣走秀.mp4", size: 2048000 }) }
    }
    function openIt() {
        root.layerItem = root.videoMaker.createObject(root)
        root.layerItem.open()
    }
)"}},
        // The toolkit menus, each opened where its view opens it.
        {"video player's more menu",
         {.qml = R"(
    RoomVideoPlayerView {
        x: 0; y: 0; width: 520; height: 300
        playerState: RoomVideoPlayerState { meta: ({ name: "样衣走秀.mp4" }) }
    }
)",
          .layer = "room-video-player-more-menu",
          .open =
              [](LayerScene& s) {
                  auto* menu = s.root()->findChild<QObject*>(QStringLiteral("room-video-player-more-menu"));
                  QVERIFY(menu);
                  QMetaObject::invokeMethod(menu, "open");
              }}},
        {"compose menu",
         {.qml = R"(
    ImComposeButton { x: 200; y: 100; directAvailable: true; groupAvailable: true }
)",
          .layer = "desktop-im-compose-menu",
          .opener = "desktop-im-compose",
          .open =
              [](LayerScene& s) {
                  QQuickItem* button = s.scene.find("desktop-im-compose");
                  QVERIFY(button);
                  QTest::mouseClick(&s.scene.window(), Qt::LeftButton, {},
                                    button->mapToScene(QPointF(18, 18)).toPoint());
              }}},
        {"artifact text's copy menu",
         {.qml = R"(
    TextEdit {
        objectName: "copy-text"
        x: 200; y: 100; width: 160; height: 30
        text: "春季报价单 面料清单"
        readOnly: true; selectByMouse: true; activeFocusOnTab: true
        ArtifactTextCopyMenu { anchors.fill: parent }
    }
)",
          .layer = "artifact-text-copy-menu",
          .opener = "copy-text",
          .open =
              [](LayerScene& s) {
                  QMetaObject::invokeMethod(s.scene.find("copy-text"), "selectAll");
                  s.rightClick("copy-text", QPointF(150, 25));
              }}},
        {"selectable text menu",
         {.qml = R"(
    TextEdit {
        id: selectable
        objectName: "selectable-text"
        x: 200; y: 100; width: 160; height: 30
        text: "春季报价单 面料清单"
        readOnly: true; selectByMouse: true; activeFocusOnTab: true
        ExclusiveTapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: point => textMenu.openFor(selectable, point.position.x, point.position.y)
        }
    }
    SelectableTextMenu { id: textMenu }
)",
          .layer = "selectable-text-menu",
          .opener = "selectable-text",
          .open =
              [](LayerScene& s) {
                  QMetaObject::invokeMethod(s.scene.find("selectable-text"), "selectAll");
                  s.rightClick("selectable-text", QPointF(150, 25));
              }}},
        {"text artifact's copy menu",
         {.qml = R"(
    property string textPath
    ArtifactTextRenderer {
        x: 0; y: 0; width: 300; height: 120
        kind: "text"; fileName: "说明.txt"; filePath: root.textPath
    }
)",
          .layer = "artifact-text-renderer-menu",
          // The text's one keyboard stop, around the list of its pieces.
          .opener = "artifact-text-content",
          .prepare =
              [](LayerScene& s) {
                  const QString path = s.files.filePath(QStringLiteral("说明.txt"));
                  QFile file(path);
                  QVERIFY(file.open(QIODevice::WriteOnly));
                  file.write("春季报价单\n面料清单\n起订量三百米\n");
                  file.close();
                  s.root()->setProperty("textPath", path);
                  QTRY_VERIFY(s.scene.find("artifact-text-plain")
                              && s.scene.find("artifact-text-plain")->isVisible());
              },
          .open =
              [](LayerScene& s) {
                  QQuickItem* list = s.scene.find("artifact-text-plain");
                  QTest::keyClick(&s.scene.window(), Qt::Key_A, Qt::ControlModifier);
                  s.rightClick("artifact-text-plain", QPointF(list->width() - 30, list->height() - 10));
              }}},
        {"row menu",
         {.qml = R"(
    DesktopShellState { id: shellState }
    DesktopImSidebar { x: 0; y: 0; width: 300; height: 640; shell: shellState }
)",
          .layer = "desktop-im-row-menu",
          .open =
              [](LayerScene& s) {
                  auto* menu = s.root()->findChild<QObject*>(QStringLiteral("desktop-im-row-menu"));
                  QVERIFY(menu);
                  menu->setProperty("x", 320);
                  menu->setProperty("y", 200);
                  QMetaObject::invokeMethod(menu, "open");
              }}},
        // The shell holds the filter and the menu's open state, and Escape with an empty search
        // closes the menu.
        {"group filter menu",
         {.qml = R"(
    property bool groupMenuOpen: false
    property string groupFilter: "all"
    DesktopImSectionLine {
        x: 300; y: 100; width: 300
        groupMenuOpen: root.groupMenuOpen
        groupFilter: root.groupFilter
        onGroupMenuToggled: open => root.groupMenuOpen = open
        onGroupFilterChosen: filter => {
            root.groupFilter = filter
            root.groupMenuOpen = false
        }
        onEscapePressed: root.groupMenuOpen = false
    }
    function openIt() { root.groupMenuOpen = true }
)",
          .layer = "desktop-im-group-menu"}},
        {"message menu", {.qml = R"(
    RoomMessageMenu {
        id: layer
        objectName: "layer"
        function openIt() {
            layer.entries = [
                { key: "room-menu-copy", id: "copy", label: "复制", icon: "copy", enabled: true },
                { key: "room-menu-forward", id: "forward", label: "转发", icon: "forward", enabled: true },
                { key: "room-menu-reply", id: "reply", label: "引用", icon: "quote", enabled: true },
                { key: "room-menu-recall", id: "recall", label: "撤回", icon: "undo", enabled: true }
            ]
            layer.x = 200
            layer.y = 150
            layer.open()
        }
    }
)"}},
        // The controls the issue's screens put in their layers, each in one.
        {"row menu entries", {.qml = R"(
    ModalLayer {
        objectName: "layer"
        x: 60; y: 60; padding: 4
        contentItem: DesktopImRowMenuContent { pinned: true }
    })"}},
        {"group filter entries", {.qml = R"(
    ModalLayer {
        objectName: "layer"
        x: 60; y: 60; padding: 4
        contentItem: DesktopImGroupMenuContent {}
    })"}},
        {"people picker rows", {.qml = R"(
    ModalLayer {
        objectName: "layer"
        x: 40; y: 40; width: 420
        contentItem: Column {
            PersonPickerPersonRow {
                width: 400; principal: "staff:2"; displayName: "周敏"; department: "面料部"
                checkable: true; accessibleName: "周敏"
            }
            PersonPickerDepartmentRow {
                width: 400; departmentId: "d1"; name: "面料部"; selectable: true
                selectLabel: "选择"; openLabel: "打开"
            }
        }
    })"}},
        {"action buttons", {.qml = R"(
    ModalLayer {
        objectName: "layer"
        x: 40; y: 40
        contentItem: Row {
            HomeActionButton { width: 120; height: 40; text: "取消" }
            HomeActionButton { width: 120; height: 40; text: "确定"; filled: true }
        }
    })"}},
        {"menu entries", {.qml = R"(
    ModalLayer {
        objectName: "layer"
        x: 40; y: 40
        contentItem: Column {
            DesktopHistoryMenuEntry { width: 160; value: "rename"; icon: "rename"; label: "重命名" }
            DesktopAccountMenuEntry { width: 160; icon: "archive"; label: "已归档" }
            DesktopImMenuItem { width: 160; label: "置顶"; icon: "pin" }
            RoomMessageMenuItem { width: 160; actionId: "copy"; label: "复制"; icon: "copy" }
        }
    })"}},
    };
    return rows;
}

class TestModalLayersView : public QObject {
    Q_OBJECT

public:
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void controlsTakeTheirPressesAlone_data();
    void controlsTakeTheirPressesAlone();
};

void TestModalLayersView::controlsTakeTheirPressesAlone_data()
{
    QTest::addColumn<int>("row");
    const auto& rows = layerRows();
    for (int index = 0; index < rows.size(); ++index)
        QTest::newRow(rows[index].first) << index;
}

void TestModalLayersView::controlsTakeTheirPressesAlone()
{
    QFETCH(int, row);
    const LayerRow& layerRow = layerRows()[row].second;
    if (layerRow.unavailable && !layerRow.unavailable().isEmpty())
        QSKIP(qPrintable(layerRow.unavailable()));
    LayerScene scene(layerRow.qml);
    QVERIFY(scene.root());
    QQuickWindow& window = scene.scene.window();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(SceneGraphRun::drawsAsRequested(window));
    if (layerRow.prepare) {
        layerRow.prepare(scene);
        if (QTest::currentTestFailed())
            return;
    }
    QQuickItem* opener = scene.scene.find(layerRow.opener);
    QVERIFY2(opener, layerRow.opener);
    QPointer<QObject> popup;
    const auto open = [&]() {
        opener->forceActiveFocus();
        if (layerRow.open) {
            layerRow.open(scene);
        } else if (scene.root()->metaObject()->indexOfMethod("openIt()") >= 0) {
            QMetaObject::invokeMethod(scene.root(), "openIt");
        } else {
            QObject* layer = layerOfRow(scene, layerRow);
            if (!layer)
                return false;
            if (layer->metaObject()->indexOfMethod("openIt()") >= 0)
                QMetaObject::invokeMethod(layer, "openIt");
            else
                QMetaObject::invokeMethod(layer, "open");
        }
        const bool opened = vandrel::testing::waitFor([&]() {
            popup = layerOfRow(scene, layerRow);
            return layerShown(popup) && popup->property("opened").toBool();
        });
        // Laid out as it shows: positioners and lists place their rows when the frame is drawn,
        // and a layer whose rows come with its opening has them at the top until then.
        QTest::qWait(50);
        window.grabWindow();
        return opened;
    };

    QVERIFY(open());
    QList<LayerControl> controls = layerControls(layerPopupItem(popup));
    QVERIFY2(!controls.isEmpty(), "the layer shows no control to press");
    int pressed = 0;
    for (int index = 0; index < controls.size(); ++index) {
        if (!layerShown(popup)) {
            QVERIFY(open());
            controls = layerControls(layerPopupItem(popup));
            if (index >= controls.size())
                break;
        }
        const LayerControl control = controls.value(index);
        QVERIFY(control.acting && control.item);
        const std::optional<QPoint> at = layerPressPoint(control, controls, layerPopupItem(popup), window);
        if (!at)
            continue;
        // Every control's press lands on the target beneath as well, but for the layer.
        QVERIFY(scene.root()->contains(scene.root()->mapFromScene(*at)));
        const QString what = QStringLiteral("%1 of %2 (%3)")
                                 .arg(QString::fromLatin1(control.acting->metaObject()->className()),
                                      control.item->objectName(),
                                      QString::fromLatin1(control.item->metaObject()->className()));
        QSignalSpy presses(control.acting,
                           control.button ? SIGNAL(clicked()) : SIGNAL(tapped(QEventPoint, Qt::MouseButton)));
        const Qt::MouseButtons buttons =
            control.button ? Qt::MouseButtons(Qt::LeftButton)
                           : control.acting->property("acceptedButtons").value<Qt::MouseButtons>();
        const Qt::MouseButton button = buttons & Qt::LeftButton ? Qt::LeftButton : Qt::RightButton;
        const QString under = layerItemAt(window.contentItem(), *at);
        // The pointer comes to the control first, as a hand's does.
        QTest::mouseMove(&window, *at);
        QTest::qWait(20);
        QTest::mouseClick(&window, button, {}, *at);
        QTRY_VERIFY2(presses.size() == 1,
                     qPrintable(what + QStringLiteral(" at ") + QString::number(at->x()) + QLatin1Char(',')
                                + QString::number(at->y()) + QStringLiteral(" under ") + under));
        QTest::qWait(20);
        QVERIFY2(scene.root()->property("underneath").toInt() == 0, qPrintable(what));
        ++pressed;
        closeLayersAbove(scene.root(), popup);
    }
    QVERIFY(pressed > 0);
    if (layerRow.notice) {
        // The notice left the keyboard where it was and stands beside the views: a press
        // beside it is the views' own.
        if (!layerShown(popup))
            QVERIFY(open());
        QVERIFY(opener->hasActiveFocus());
        QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(950, 630));
        QTRY_VERIFY(scene.root()->property("underneath").toInt() > 0);
        return;
    }

    // Beside the layer: it closes (where it closes so), and the press goes no further.
    if (!layerShown(popup))
        QVERIFY(open());
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(950, 630));
    QTest::qWait(50);
    QCOMPARE(scene.root()->property("underneath").toInt(), 0);
    if (layerRow.closesBeside)
        QTRY_VERIFY(!layerShown(popup));
    else
        QVERIFY(layerShown(popup));

    // Escape closes it and the keyboard goes back to the control that opened it.
    if (!layerShown(popup))
        QVERIFY(open());
    QTRY_VERIFY(!opener->hasActiveFocus());
    QTest::keyClick(&window, Qt::Key_Escape);
    if (layerRow.escapeCloses) {
        QTRY_VERIFY(!layerShown(popup));
        QTRY_VERIFY2(
            opener->hasActiveFocus(),
            qPrintable(window.activeFocusItem()
                           ? window.activeFocusItem()->objectName() + QLatin1Char(' ')
                                 + QString::fromLatin1(window.activeFocusItem()->metaObject()->className())
                           : QStringLiteral("nothing")));
    } else {
        QTest::qWait(50);
        QVERIFY(layerShown(popup));
    }
}

QTEST_MAIN(TestModalLayersView)
#include "tst_modal_layers_view.moc"
