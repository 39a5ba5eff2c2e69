#include "app/development_ca.h"
#include "test_ca.h"

#include <QFile>
#include <QSet>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

using namespace vandrel;

// The certificate authority a development build trusts besides the system's roots: read from
// the file the stand-ins write, and nothing at all when that file holds no certificate.
class TestDevelopmentCa : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_caDir;

private Q_SLOTS:
    void trustsTheFilesCertificatesBesidesTheSystemRoots_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("trusted");
        const testing::TestCa ca;
        QVERIFY2(ca.isValid(), qPrintable(ca.errorString()));
        QTest::newRow("the stand-ins' CA") << ca.caCertificate().toPem() << true;
        QTest::newRow("the CA twice in the file")
            << ca.caCertificate().toPem() + ca.caCertificate().toPem() << true;
        QTest::newRow("no certificate in it") << QByteArray("not a certificate\n") << false;
        QTest::newRow("empty file") << QByteArray() << false;
    }

    void trustsTheFilesCertificatesBesidesTheSystemRoots()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, trusted);
        const QString path = m_caDir.filePath(QStringLiteral("ca-%1.pem").arg(QTest::currentDataTag()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        const QList<QSslCertificate> certificates = developmentTrustedCertificates(path);
        if (!trusted) {
            QVERIFY(certificates.isEmpty());
            return;
        }
        const QSslCertificate own = QSslCertificate::fromData(content, QSsl::Pem).first();
        QVERIFY(certificates.contains(own));
        // The system's roots stay: setting the list would otherwise replace them.
        for (const QSslCertificate& root : QSslConfiguration::systemCaCertificates())
            QVERIFY(certificates.contains(root));
        // Each once: the system's folder holds every root in a file of its own and in the bundle.
        const QSet<QSslCertificate> distinct(certificates.cbegin(), certificates.cend());
        QCOMPARE(certificates.size(), distinct.size());
    }

    void noFileTrustsNothingMore()
    {
        QVERIFY(developmentTrustedCertificates(m_caDir.filePath(QStringLiteral("missing.pem"))).isEmpty());
        // A folder where the file should be is no certificate either.
        QVERIFY(developmentTrustedCertificates(m_caDir.path()).isEmpty());
    }
};

QTEST_MAIN(TestDevelopmentCa)
#include "tst_development_ca.moc"
