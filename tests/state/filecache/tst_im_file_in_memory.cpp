// A small room file read whole into memory (pictures, avatars): the allow-list before anything
// is asked, the status, and the size cap on both the declared and the delivered length.
#include "net/filecache/im_file_http_client.h"
#include "records/im/im_url_allow_lists.h"
#include "test_wait.h"

#include <QtTest>

using namespace vandrel;
using vandrel::testing::awaitTask;

namespace {

// Plays back a fixed status, declared length and list of chunks. The aborted flag belongs to the
// test and is reached through a plain pointer, so it has to outlive the response.
class ScriptedResponse final : public ImFileHttpResponse {
public:
    ScriptedResponse(int status, qint64 declared, QList<QByteArray> chunks, bool* aborted)
        : m_status(status)
        , m_declared(declared)
        , m_chunks(std::move(chunks))
        , m_aborted(aborted)
    {
    }
    int status() const override { return m_status; }
    qint64 contentLength() const override { return m_declared; }
    QCoro::Task<std::optional<QByteArray>> nextChunk() override
    {
        // An empty optional means the end of the body, which is different from a chunk that holds
        // no bytes.
        if (m_chunks.isEmpty())
            co_return std::nullopt;
        co_return m_chunks.takeFirst();
    }
    // Both ways of dropping the response set the same flag, so the test accepts either after a
    // failure and neither after a success.
    void abort() override { *m_aborted = true; }
    void close() override { *m_aborted = true; }

private:
    int m_status;
    qint64 m_declared;
    QList<QByteArray> m_chunks;
    bool* m_aborted;
};

} // namespace

class TstImFileInMemory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The instance is a member of this test object, so it is taken out again in cleanupTestCase()
    // before the object dies.
    void initTestCase() { ImUrlAllowLists::setInstance(&m_lists); }
    void cleanupTestCase() { ImUrlAllowLists::setInstance(nullptr); }

    void outcomes_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("declared");
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("asked");
        const QString allowed = QStringLiteral("https://files.example/img/a.png");
        // The test passes a cap of 10. Here 5 + 5 bytes reach it exactly, with a declared length
        // that agrees.
        QTest::newRow("whole body") << allowed << 200 << qint64(10) << QList<QByteArray>{"01234", "56789"}
                                    << QString() << true;
        QTest::newRow("exactly the cap")
            << allowed << 200 << qint64(-1) << QList<QByteArray>{"0123456789"} << QString() << true;
        // There are no chunks, so reading on would give an empty body; the refusal has to come
        // from the declared 11 alone.
        QTest::newRow("declared past the cap")
            << allowed << 200 << qint64(11) << QList<QByteArray>{} << "too large" << true;
        // With -1 declared, only counting can catch this: 6 bytes fit, and 6 + 5 = 11 do not.
        QTest::newRow("delivered past the cap")
            << allowed << 200 << qint64(-1) << QList<QByteArray>{"012345", "67890"} << "too large" << true;
        QTest::newRow("refused status")
            << allowed << 404 << qint64(-1) << QList<QByteArray>{} << "status 404" << true;
        QTest::newRow("plain http") << "http://files.example/img/a.png" << 200 << qint64(-1)
                                    << QList<QByteArray>{"x"} << "address not allowed" << false;
    }

    void outcomes()
    {
        QFETCH(QString, url);
        QFETCH(int, status);
        QFETCH(qint64, declared);
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QString, failure);
        QFETCH(bool, asked);
        bool wasAsked = false;
        bool aborted = false;
        // A coroutine lambda reads its captures through the closure, so getter must stay alive
        // until the wait below is over.
        ImFileHttpGetter getter = [&](QUrl, bool) -> QCoro::Task<std::unique_ptr<ImFileHttpResponse>> {
            wasAsked = true;
            co_return std::make_unique<ScriptedResponse>(status, declared, chunks, &aborted);
        };
        try {
            const QByteArray body = awaitTask(downloadImFileInMemory(getter, url, 10));
            // Reached only when the download returned, so a row that names a failure stops here.
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            QCOMPARE(body, chunks.join());
            QVERIFY(!aborted);
        } catch (const ImFileTransferError& error) {
            QCOMPARE(error.reason(), failure);
            // A response that was handed out must be dropped on failure; when the address is
            // refused first, there is none to drop.
            QCOMPARE(aborted, asked);
        }
        QCOMPARE(wasAsked, asked);
    }

private:
    ImUrlAllowLists m_lists{{QStringLiteral("files.example")}, QString()};
};

QTEST_MAIN(TstImFileInMemory)
#include "tst_im_file_in_memory.moc"
