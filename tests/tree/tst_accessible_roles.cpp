// Every role a view gives its items is one of Qt's accessible roles. The `Accessible` attached
// type also carries Qt's accessibility events, and an event's name in a role binding
// (`Accessible.Alert` for `Accessible.AlertMessage`) compiles, runs, and tells assistive
// technology a number that is no role: AT-SPI read it as a menu bar.
#include <QAccessible>
#include <QDirIterator>
#include <QFile>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The expression bound to `Accessible.role` starting at `at` in `source`: the rest of its line,
// and the lines after it while the expression plainly goes on (a line ending in an operator, or
// the next one starting with one).
QString roleExpressionAt(const QString& source, qsizetype at)
{
    static const QRegularExpression endsOpen(QStringLiteral(R"(([?:(]|\|\||&&)\s*$)"));
    static const QRegularExpression goesOn(QStringLiteral(R"(^\s*([?:)]|\|\||&&))"));
    QString expression;
    qsizetype lineStart = at;
    while (lineStart < source.size()) {
        qsizetype lineEnd = source.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = source.size();
        const QString line = source.mid(lineStart, lineEnd - lineStart);
        expression += line + u'\n';
        const qsizetype nextEnd = source.indexOf(u'\n', lineEnd + 1);
        const QString next = source.mid(lineEnd + 1, (nextEnd < 0 ? source.size() : nextEnd) - lineEnd - 1);
        if (!endsOpen.match(line).hasMatch() && !goesOn.match(next).hasMatch())
            break;
        lineStart = lineEnd + 1;
    }
    return expression;
}

} // namespace

class TestAccessibleRoles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyRoleIsARole_data();
    void everyRoleIsARole();
};

void TestAccessibleRoles::everyRoleIsARole_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("library views") << QStringLiteral(VANDREL_SOURCE_DIR "/app/qml");
    QTest::newRow("host views") << QStringLiteral(VANDREL_SOURCE_DIR "/host/qml");
}

void TestAccessibleRoles::everyRoleIsARole()
{
    QFETCH(QString, folder);
    const QMetaEnum roles = QMetaEnum::fromType<QAccessible::Role>();
    static const QRegularExpression binding(QStringLiteral(R"(Accessible\.role\s*:)"));
    static const QRegularExpression named(QStringLiteral(R"(\bAccessible\.(\w+))"));
    QStringList wrong;
    int bindings = 0;
    QDirIterator files(folder, {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QString source = QString::fromUtf8(file.readAll());
        for (auto found = binding.globalMatch(source); found.hasNext();) {
            const auto match = found.next();
            ++bindings;
            const QString expression = roleExpressionAt(source, match.capturedEnd());
            for (auto name = named.globalMatch(expression); name.hasNext();) {
                const QString value = name.next().captured(1);
                if (roles.keyToValue(value.toLatin1().constData()) < 0)
                    wrong.append(QFileInfo(path).fileName() + QStringLiteral(": Accessible.") + value);
            }
        }
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    // The folder was read: a wrong path would find nothing wrong.
    QVERIFY(bindings > 0);
}

QTEST_MAIN(TestAccessibleRoles)
#include "tst_accessible_roles.moc"
