// The people picker's values: how a person is named, which principals, departments and failure
// codes are accepted, how a directory failure becomes a safe code, and the title a group gets
// when the user gives none.

#include "base/errors.h"
#include "net/identity/quorlin_identity_api.h"
#include "state/picker/person_picker_records.h"

#include <QTest>

using namespace vandrel;

namespace {

// Leaves the department empty and the avatar unset, so a result in these tests can depend on
// nothing but the principal and the name.
ImPersonOption namedPerson(const QString& principal, const QString& name)
{
    return ImPersonOption{
        .principal = principal, .name = name, .departmentLabel = QString(), .avatarUrl = std::nullopt};
}

// Numbers the people from 1 in list order: the second name belongs to staff:2. The principals are
// therefore distinct, and an empty list of names gives an empty list of people, which the "nobody"
// title row needs.
QList<ImPersonOption> peopleOf(const QStringList& names)
{
    QList<ImPersonOption> people;
    for (qsizetype i = 0; i < names.size(); ++i)
        people.append(namedPerson(QStringLiteral("staff:%1").arg(i + 1), names[i]));
    return people;
}

// Which argument error `make` raised: "<name>: <message>", or "none".
template <typename Make> QString argumentErrorOf(Make make)
{
    // Only ArgumentError becomes text. An exception of another type leaves this function, so it
    // cannot pass for a refused argument.
    try {
        make();
    } catch (const ArgumentError& error) {
        return error.name() + QStringLiteral(": ") + error.message();
    }
    // Reached when `make` returned normally. The data tables write the same word in their error
    // column for accepted input, and the tests compare against it before they read the created
    // value, so the two spellings must stay equal.
    return QStringLiteral("none");
}

} // namespace

class TestPersonPickerRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void displayName_data()
    {
        QTest::addColumn<QString>("principal");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("name trimmed") << "staff:7"
                                      << "  周敏 "
                                      << "周敏";
        // A name of spaces trims to nothing, and the label falls back to the part of the principal
        // after its colon: "staff:42" shows as "42".
        QTest::newRow("blank name: staff number") << "staff:42"
                                                  << "  "
                                                  << "42";
        // The part after the colon is empty here, which would leave a row with no label at all, so
        // the whole principal is shown, colon included.
        QTest::newRow("nothing after the colon") << "staff:"
                                                 << ""
                                                 << "staff:";
        QTest::newRow("no colon") << "agent"
                                  << ""
                                  << "agent";
        // The split happens at the first colon and later ones belong to the label: "svc:a:b" gives
        // "a:b", not "b".
        QTest::newRow("only the first colon") << "svc:a:b"
                                              << ""
                                              << "a:b";
    }
    void displayName()
    {
        QFETCH(QString, principal);
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(namedPerson(principal, name).displayName(), shown);
    }

    void principalsAndTheirNames_data()
    {
        QTest::addColumn<QString>("principal");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("shown");
        // Written in the "<name>: <message>" form that argumentErrorOf builds. The refused rows
        // share it, so a change of the wording in the record needs one edit here.
        const QString rule = QStringLiteral("principal: must be canonical staff:<positive integer>");
        QTest::newRow("canonical") << "staff:12"
                                   << " 陈刚 "
                                   << "none"
                                   << "陈刚";
        // The tab trims to nothing and a name is made from the staff number. It carries the prefix
        // "员工", unlike displayName, which shows the bare number.
        QTest::newRow("blank name") << "staff:12"
                                    << "\t"
                                    << "none"
                                    << "员工 12";
        // This number is 2^63 - 1, the largest signed 64-bit integer. The next row is one higher
        // and must be refused, not wrapped to a negative number or clamped.
        QTest::newRow("largest") << "staff:9223372036854775807"
                                 << "a"
                                 << "none"
                                 << "a";
        QTest::newRow("past the largest") << "staff:9223372036854775808"
                                          << "a" << rule << "";
        // Were this accepted, staff:012 and staff:12 would be two texts for one number, and
        // comparing principals as strings would treat them as two people.
        QTest::newRow("leading zero") << "staff:012"
                                      << "a" << rule << "";
        QTest::newRow("zero") << "staff:0"
                              << "a" << rule << "";
        QTest::newRow("sign") << "staff:+3"
                              << "a" << rule << "";
        // The principal is checked as it stands, while the name beside it is trimmed: a leading
        // space is enough for a refusal.
        QTest::newRow("padded") << " staff:3"
                                << "a" << rule << "";
        QTest::newRow("agent") << "agent:helper"
                               << "a" << rule << "";
    }
    void principalsAndTheirNames()
    {
        QFETCH(QString, principal);
        QFETCH(QString, name);
        QFETCH(QString, error);
        QFETCH(QString, shown);
        // The lambda drops the created value, because this call is about the error alone. QCOMPARE
        // leaves the test on a mismatch, so the second create below runs just for input already
        // seen to be accepted.
        QCOMPARE(argumentErrorOf([&] { PersonPickerPrincipal::create(principal, name); }), error);
        if (error == QLatin1String("none"))
            QCOMPARE(PersonPickerPrincipal::create(principal, name).name, shown);
    }

    void departmentIntents_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("kept");
        QTest::newRow("trimmed") << "  d-1 "
                                 << "none"
                                 << "d-1";
        QTest::newRow("blank") << "   "
                               << "departmentId: must be non-empty"
                               << "";
        // The limit is inclusive: 256 are kept unchanged and 257, in the next row, are refused
        // rather than cut to fit.
        QTest::newRow("256 code points")
            << QString(256, QLatin1Char('x')) << "none" << QString(256, QLatin1Char('x'));
        QTest::newRow("257 code points")
            << QString(257, QLatin1Char('x')) << "departmentId: must be non-empty"
            << "";
    }
    void departmentIntents()
    {
        QFETCH(QString, id);
        QFETCH(QString, error);
        QFETCH(QString, kept);
        // The name is the same in each row and the path is empty, so the id alone decides between
        // acceptance and refusal.
        const DirectoryDepartment department{
            .departmentId = id, .name = QStringLiteral("面料部"), .path = {}};
        QCOMPARE(argumentErrorOf([&] { PersonPickerDepartmentIntent::fromDirectory(department); }), error);
        if (error == QLatin1String("none"))
            QCOMPARE(PersonPickerDepartmentIntent::fromDirectory(department).departmentId, kept);
    }

    void submissionFailures_data()
    {
        QTest::addColumn<QString>("principal");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("error");
        const QString codeRule = QStringLiteral("code: must be a safe machine code");
        // Spaces around a code are removed before the pattern is applied, so this row passes
        // although "A B", with its space inside, does not.
        QTest::newRow("safe") << "staff:3"
                              << " NOT_MEMBER_2 "
                              << "none";
        QTest::newRow("one letter") << "staff:3"
                                    << "X"
                                    << "none";
        // One leading letter and 63 more make 64, the longest accepted code. The next row has 64
        // after the letter, 65 in all.
        QTest::newRow("64 characters") << "staff:3"
                                       << "A" + QString(63, QLatin1Char('B')) << "none";
        QTest::newRow("65 characters") << "staff:3"
                                       << "A" + QString(64, QLatin1Char('B')) << codeRule;
        QTest::newRow("lower case") << "staff:3"
                                    << "not_member" << codeRule;
        QTest::newRow("digit first") << "staff:3"
                                     << "1ABC" << codeRule;
        QTest::newRow("inner space") << "staff:3"
                                     << "A B" << codeRule;
        // Both arguments are bad here. The expected error names the principal, which fixes the
        // order of the checks: principal before code.
        QTest::newRow("principal first") << "agent:x"
                                         << "lower"
                                         << "principal: must be canonical staff:<positive integer>";
    }
    void submissionFailures()
    {
        QFETCH(QString, principal);
        QFETCH(QString, code);
        QFETCH(QString, error);
        QCOMPARE(argumentErrorOf([&] { PersonPickerSubmissionFailure::create(principal, code); }), error);
        // The expected code is derived from the input, so the table needs no column for it: "
        // NOT_MEMBER_2 " must come back without its spaces.
        if (error == QLatin1String("none"))
            QCOMPARE(PersonPickerSubmissionFailure::create(principal, code).code, code.trimmed());
    }

    void safeDirectoryErrors()
    {
        using Details = IdentityApiException::Details;
        // The parameter is taken by value as `auto` so that make_exception_ptr sees the error's
        // own type. Through a base class it would copy just the base part, and fromFailure could
        // no longer tell the errors apart.
        const auto safe = [](auto error) {
            return PersonPickerSafeDirectoryError::fromFailure(std::make_exception_ptr(error));
        };
        // For a selection that is too large the count survives the conversion: 73 goes in and 73
        // comes out beside the code.
        QCOMPARE(safe(IdentityApiException(
                     IdentityApiErrorKind::rejected,
                     Details{.actionCode = 46005,
                             .directoryCode = directoryCodeText(DirectoryActionErrorCode::selectionTooLarge),
                             .uniqueTotal = 73})),
                 (PersonPickerSafeDirectoryError{.code = DirectoryActionErrorCode::selectionTooLarge,
                                                 .uniqueTotal = 73}));
        // The failure carries a count of 9, but the expected value has none: with this code the
        // total is dropped.
        QCOMPARE(
            safe(IdentityApiException(IdentityApiErrorKind::rejected,
                                      Details{.directoryCode = directoryCodeText(
                                                  DirectoryActionErrorCode::departmentNotFoundOrForbidden),
                                              .uniqueTotal = 9})),
            (PersonPickerSafeDirectoryError{.code =
                                                DirectoryActionErrorCode::departmentNotFoundOrForbidden}));
        // Without a directory code, with one the directory does not use, or not a directory
        // failure at all: the directory counts as unavailable.
        for (const PersonPickerSafeDirectoryError& other :
             {safe(IdentityApiException(IdentityApiErrorKind::network)),
              safe(IdentityApiException(IdentityApiErrorKind::rejected,
                                        Details{.directoryCode = QStringLiteral("NEW")})),
              safe(StateError(QStringLiteral("x"))), safe(std::runtime_error("y")),
              PersonPickerSafeDirectoryError::fromFailure(nullptr)})
            QCOMPARE(other,
                     PersonPickerSafeDirectoryError{.code = DirectoryActionErrorCode::directoryUnavailable});
    }

    void directoryCodesByTextAndRetry()
    {
        for (const DirectoryActionErrorCode code :
             {DirectoryActionErrorCode::authRequired, DirectoryActionErrorCode::invalidRequest,
              DirectoryActionErrorCode::cursorInvalid,
              DirectoryActionErrorCode::departmentNotFoundOrForbidden,
              DirectoryActionErrorCode::selectionTooLarge, DirectoryActionErrorCode::emptySelection,
              DirectoryActionErrorCode::directoryUnavailable}) {
            // Text and code must be exact inverses. Two codes sharing one text would fail here,
            // since the text can lead back to just one of them.
            QCOMPARE(directoryCodeFromText(directoryCodeText(code)), code);
            // The right side is true for one code in the list, so this also proves that the other
            // six are not retryable.
            QCOMPARE(isRetryableDirectoryCode(code), code == DirectoryActionErrorCode::directoryUnavailable);
        }
        // Text that matches no code gives an empty optional, not a default code, so the caller has
        // to decide what an unknown code means.
        QCOMPARE(directoryCodeFromText(QStringLiteral("auth_required")), std::nullopt);
    }

    void groupTitles_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("title");
        // A title with something left after trimming wins over the names: "甲" does not appear in
        // the result.
        QTest::newRow("given, trimmed") << "  面料群 " << QStringList{"甲"} << "面料群";
        // The first three names are joined and the number counts everybody, not just those left
        // out: five people give "等5人", not "等2人". The names are trimmed before joining.
        QTest::newRow("five people") << "" << QStringList{"周敏", " 陈刚 ", "林晓", "王五", "赵六"}
                                     << "周敏、陈刚、林晓等5人";
        // Three is the boundary: all the names fit, so no count follows. A fourth person would
        // bring it in.
        QTest::newRow("three people") << "" << QStringList{"周敏", "陈刚", "林晓"} << "周敏、陈刚、林晓";
        QTest::newRow("spaces count as empty") << "   " << QStringList{"周敏", "陈刚"} << "周敏、陈刚";
        // A title given by the user is cut to 80 code points, not refused.
        QTest::newRow("81 Chinese characters")
            << QString(81, QChar(0x7FA4)) << QStringList{} << QString(80, QChar(0x7FA4));
        QTest::newRow("nobody") << "" << QStringList{} << "群聊";
    }
    void groupTitles()
    {
        QFETCH(QString, raw);
        QFETCH(QStringList, names);
        QFETCH(QString, title);
        QCOMPARE(resolvePersonPickerGroupTitle(raw, peopleOf(names)), title);
    }

    void blankDisplayNamesGiveTheDefaultTitle()
    {
        // Neither person has a usable name or principal, so both display names are blank. The
        // title must then be the default for nobody, not a lone separator or a count of two.
        const QList<ImPersonOption> people{namedPerson(QString(), QStringLiteral(" ")),
                                           namedPerson(QStringLiteral(" "), QString())};
        QCOMPARE(resolvePersonPickerGroupTitle(QString(), people), QStringLiteral("群聊"));
    }

    void titlesAreCutBetweenWholeCharacters()
    {
        // A thumbs-up with a skin tone is two code points (four UTF-16 units): 39 of them and a
        // letter fill 79 code points, and the 40th would pass 80.
        const QString emoji = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");
        // The input is 1 + 45 * 2 = 91 code points, so it has to be cut.
        const QString title = resolvePersonPickerGroupTitle(QStringLiteral("a") + emoji.repeated(45), {});
        // A cut at exactly 80 code points would keep the 40th thumb and lose its skin tone.
        // Stopping at 1 + 39 * 2 = 79 keeps the last emoji whole.
        QCOMPARE(title, QStringLiteral("a") + emoji.repeated(39));
        // A flag is one cluster of two code points; it fits exactly.
        const QString flag = QString::fromUtf8("\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3");
        // 41 flags are 82 code points and 40 are exactly 80, so the limit is inclusive for
        // clusters too. Half a flag would show as a stray letter symbol.
        QCOMPARE(resolvePersonPickerGroupTitle(flag.repeated(41), {}), flag.repeated(40));
    }

    void staffNumbers()
    {
        // The number comes back as an optional, so a refused principal is told apart from a number
        // without reserving a value such as 0 for it.
        QCOMPARE(canonicalStaffId(QStringLiteral("staff:10")), 10);
        QCOMPARE(canonicalStaffId(QStringLiteral("staff:010")), std::nullopt);
        QCOMPARE(canonicalStaffId(QStringLiteral("team:10")), std::nullopt);
    }
};

// The guiless main runs on QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPersonPickerRecords)
#include "tst_person_picker_records.moc"
