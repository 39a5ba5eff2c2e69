/*
 * Binds room upload legs over document and VOD clients from a test rig, then checks where an
 * upload lands and which failures get a user-facing text. The two upload tests script the rig's
 * servers first, since one upload asks twice: once to store the bytes and once to resolve the
 * stored document. Each test owns its rig, so request counts start fresh.
 */
#include "net/upload/im_media_upload_client.h"
#include "net/upload/vod_upload_client.h"
#include "records/im/doc_upload_records.h"
#include "state/home/room_upload_binding.h"

#include "../../net/upload/doc_upload_test_rig.h"

#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// Scripts every document server alike: stored as `id`, then resolved.
void storeEveryDocumentAs(DocUploadRig& rig, const char* id)
{
    for (int index = 0; index < 3; ++index) {
        // The lambda captures the pointer `id`, not its text, so the string must stay alive while
        // the servers can answer. The callers pass literals.
        rig.server(index).setHandler([id](const FakeHttpServer::Request& request) {
            return request.path == kDocUploadPath ? docStoredReply(id) : docResolvedReply();
        });
    }
}

RoomUploadClients bindingClientsOver(DocUploadRig& rig)
{
    return RoomUploadClients::over(std::make_shared<DocUploadClient>(rig.settings()),
                                   VodUploadClient::production(rig.registry));
}

} // namespace

class TestRoomUploadBinding : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void inlineImagesGoToTheDocumentService()
    {
        DocUploadRig rig;
        storeEveryDocumentAs(rig, "img-7");
        const QString path = rig.writeFile(QStringLiteral("photo.png"), QByteArray(64, 'p'));
        RoomUploadLegs legs = bindRoomUploadLegs(bindingClientsOver(rig));

        const InlineImageUpload uploaded = awaitTask(
            legs.docUpload(path, QStringLiteral("photo.png"), QStringLiteral("image/png"), {}, std::nullopt));
        QCOMPARE(uploaded.docId, QStringLiteral("img-7"));
        QCOMPARE(uploaded.url, kDocResolvedUrl);
        // A count of one on server 0 shows that the first server took the bytes and got no
        // repeated upload.
        QCOMPARE(rig.uploadsTo(0), 1);
    }

    void filesGoThroughTheRouterAndOutliveTheirClients()
    {
        DocUploadRig rig;
        storeEveryDocumentAs(rig, "file-3");
        const QByteArray bytes(128, 'f');
        const QString path = rig.writeFile(QStringLiteral("quote.pdf"), bytes);
        // The clients are a temporary that dies at the end of this statement, before the upload
        // starts.
        RoomUploadLegs legs = bindRoomUploadLegs(bindingClientsOver(rig));

        // The session's clients are gone; the legs hold what an upload needs.
        const ImFileUploadResult result =
            awaitTask(legs.mediaUpload(path, QStringLiteral("quote.pdf"), QStringLiteral("application/pdf"),
                                       bytes.size(), {}, std::nullopt));
        // Storage `doc` together with the scripted id shows that the router sent this PDF to the
        // document service.
        QCOMPARE(result.storage, ImFileStorage::doc);
        QCOMPARE(result.resourceId, QStringLiteral("file-3"));
        QCOMPARE(result.uploadedBytes, bytes.size());
    }

    void failureTextOnlyForTheServicesOwnFailures()
    {
        DocUploadRig rig;
        const RoomUploadLegs legs = bindRoomUploadLegs(bindingClientsOver(rig));
        // Built locally, so no server needs a script here.
        const DocUploadException rejected = DocUploadException::local(doc_upload_code::kTooLarge);
        QCOMPARE(legs.serviceFailureText(rejected), std::optional<QString>(docUploadFailureText(rejected)));
        QCOMPARE(legs.serviceFailureText(std::runtime_error("disk gone")), std::nullopt);
    }
};

QTEST_MAIN(TestRoomUploadBinding)
#include "tst_room_upload_binding.moc"
