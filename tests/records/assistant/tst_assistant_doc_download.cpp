/*
 * Tests the value logic around downloading a doc file, without any network access: where a
 * download is kept, how far it has got, where a redirect leads and which URLs may be used.
 * Redirect resolution and the URL check are exercised separately, so a resolved address says
 * nothing yet about whether its host is allowed. Only the URL check needs domain lists to be
 * installed.
 */
#include "records/assistant/assistant_doc_download.h"
#include "scoped_im_url_allow_lists.h"

#include <QCryptographicHash>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// "ok:<url>", "missing" or "unparsable".
QString docRedirectText(const AssistantDocRedirect& redirect)
{
    // The fully encoded form shows percent escapes as they are, so the comparison is not blurred
    // by decoding for display.
    if (const QUrl* url = std::get_if<QUrl>(&redirect))
        return QStringLiteral("ok:") + url->toString(QUrl::FullyEncoded);
    // With no URL in the variant it must hold a problem, so std::get cannot throw here.
    return std::get<AssistantDocRedirectProblem>(redirect) == AssistantDocRedirectProblem::missing
               ? QStringLiteral("missing")
               : QStringLiteral("unparsable");
}

} // namespace

class TestAssistantDocDownload : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The key joins the three parts with U+0000. A colon would not do as separator, since the
    // principal namespace contains colons itself and differently split parts could then give the
    // same key.
    void scopeKeysNameOneFolderEach()
    {
        const AssistantDocDownloadScope scope{.principalNamespace = QStringLiteral("provider:crm:u1"),
                                              .conversationId = QStringLiteral("c_1"),
                                              .docId = QStringLiteral("doc_1")};
        const QString key = scope.key();
        QCOMPARE(key, QStringLiteral("provider:crm:u1") + QChar(u'\0') + QStringLiteral("c_1") + QChar(u'\0')
                          + QStringLiteral("doc_1"));
        // The folder name is the first 32 hex digits (128 bits) of the SHA-256 of the UTF-8 key.
        // That gives a fixed length and leaves no NUL or colon in the name.
        const QString folder = assistantDocScopeFolderName(key);
        QCOMPARE(folder,
                 QString::fromLatin1(
                     QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(32)));
        // One differing part, here the conversation, must be enough to give another folder, even
        // for the same doc id.
        const AssistantDocDownloadScope other{.principalNamespace = QStringLiteral("provider:crm:u1"),
                                              .conversationId = QStringLiteral("c_2"),
                                              .docId = QStringLiteral("doc_1")};
        QVERIFY(assistantDocScopeFolderName(other.key()) != folder);
    }

    void progress_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");    // -1: unknown
        QTest::addColumn<double>("expected"); // -1: none
        // 5 of 10 gives 0.5, while 12 of 10 is capped at 1.0. An unknown total and a total of zero
        // both give no progress.
        QTest::newRow("half") << qint64(5) << qint64(10) << 0.5;
        QTest::newRow("over") << qint64(12) << qint64(10) << 1.0;
        QTest::newRow("unknown total") << qint64(5) << qint64(-1) << -1.0;
        QTest::newRow("zero total") << qint64(0) << qint64(0) << -1.0;
    }

    void progress()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(double, expected);
        // -1 becomes an absent total, whereas 0 is passed on as a real value, so the two rows
        // without progress reach it by different routes.
        const AssistantDocDownloadSnapshot snapshot{.phase = AssistantDocDownloadPhase::downloading,
                                                    .receivedBytes = received,
                                                    .totalBytes = total < 0 ? std::nullopt
                                                                            : std::optional<qint64>(total)};
        if (expected < 0)
            QVERIFY(!snapshot.progress());
        else
            QCOMPARE(snapshot.progress(), std::optional<double>(expected));
    }

    void redirectTargets_data()
    {
        QTest::addColumn<QByteArray>("location"); // "-": none
        QTest::addColumn<QString>("expected");
        QTest::newRow("absolute") << QByteArray("https://cdn.vdocs.test/f/1")
                                  << "ok:https://cdn.vdocs.test/f/1";
        QTest::newRow("relative") << QByteArray("../f/2?sig=x") << "ok:https://dl.vdocs.test/f/2?sig=x";
        QTest::newRow("path only") << QByteArray("/g/3") << "ok:https://dl.vdocs.test/g/3";
        // "-" stands for no header at all. A header of blanks is treated the same way, as missing
        // rather than unparsable.
        QTest::newRow("none") << QByteArray("-") << "missing";
        QTest::newRow("empty") << QByteArray("  ") << "missing";
        // Strict parsing is expected: a space, raw UTF-8 bytes or a percent sign without two hex
        // digits is refused, not repaired.
        QTest::newRow("a space inside") << QByteArray("https://dl.vdocs.test/a b") << "unparsable";
        QTest::newRow("raw UTF-8") << QByteArray("/文件") << "unparsable";
        QTest::newRow("bad escape") << QByteArray("/a%zz") << "unparsable";
    }

    void redirectTargets()
    {
        QFETCH(QByteArray, location);
        QFETCH(QString, expected);
        const QUrl current(QStringLiteral("https://dl.vdocs.test/d/1"));
        // The marker is translated here, so the resolver never sees "-".
        const std::optional<QByteArray> value =
            location == "-" ? std::nullopt : std::optional<QByteArray>(location);
        QCOMPARE(docRedirectText(resolveAssistantDocRedirect(current, value)), expected);
    }

    void trustedUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("trusted domain") << "https://vdocs.test/a" << true;
        // Host names ignore case, so capitals must not matter.
        QTest::newRow("subdomain in capitals") << "https://DL.VDOCS.test/a" << true;
        QTest::newRow("plain http") << "http://vdocs.test/a" << false;
        QTest::newRow("user information") << "https://me@vdocs.test/a" << false;
        // The domain has to end the host. Here it is merely the beginning of another one.
        QTest::newRow("other host") << "https://vdocs.test.evil/a" << false;
        // A plain suffix test would accept this host, since it ends in vdocs.test; the match has
        // to start at a label boundary.
        QTest::newRow("suffix without a point") << "https://evilvdocs.test/a" << false;
    }

    void trustedUrls()
    {
        QFETCH(QString, url);
        QFETCH(bool, trusted);
        // The lists are not an argument of the check, so they have to be installed before it and
        // stay alive through it. The accepted rows need sample() to include vdocs.test.
        ScopedImUrlAllowLists lists(ScopedImUrlAllowLists::sample());
        QCOMPARE(assistantDocUrlIsTrusted(QUrl(url)), trusted);
    }
};

// The moc output follows because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestAssistantDocDownload)
#include "tst_assistant_doc_download.moc"
