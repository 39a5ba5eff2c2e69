/*
 * Builds and checks the values the people picker passes around. The static factories trim their
 * text and throw ArgumentError before a value exists, so code holding one made this way need not
 * check it again. A directory failure is reduced to a code instead of being thrown on, and the
 * group title is worked out from the typed text, then the chosen people, then a fixed word.
 */
#include "state/picker/person_picker_records.h"

#include "base/errors.h"
#include "net/identity/quorlin_identity_api.h"
#include "records/wire_rules.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace vandrel {

namespace {

const QString kPickerPrincipalRule = QStringLiteral("must be canonical staff:<positive integer>");
constexpr qsizetype kGroupTitleMaxCodePoints = 80;
constexpr qsizetype kDepartmentIdMaxCodePoints = 256;

QString checkedPickerPrincipal(const QString& principal)
{
    if (!isCanonicalStaffPrincipal(principal))
        throw ArgumentError(QStringLiteral("principal"), kPickerPrincipalRule);
    return principal;
}

// Whole user-perceived characters from the start while the code points stay within `limit`.
QString cutToGraphemes(const QString& text, qsizetype limit)
{
    // The finder starts at position 0, so the first call to toNextBoundary() gives the end of the
    // first character; -1 means the text is used up.
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    qsizetype kept = 0;
    qsizetype codePoints = 0;
    qsizetype start = 0;
    for (qsizetype end = boundaries.toNextBoundary(); end != -1; end = boundaries.toNextBoundary()) {
        const qsizetype cluster = codePointCount(text.mid(start, end - start));
        // Stops before a character that would only partly fit. With a limit of 80 and 79 code
        // points kept, an emoji made of two code points is dropped whole and 79 remain.
        if (codePoints + cluster > limit)
            break;
        codePoints += cluster;
        kept = end;
        start = end;
    }
    return text.left(kept);
}

} // namespace

QString ImPersonOption::displayName() const
{
    const QString trimmed = imTrimmed(name);
    if (!trimmed.isEmpty())
        return trimmed;
    const qsizetype colon = principal.indexOf(QLatin1Char(':'));
    if (colon >= 0 && colon + 1 < principal.size())
        return principal.mid(colon + 1);
    return principal;
}

std::optional<qint64> canonicalStaffId(const QString& principal)
{
    if (!isCanonicalStaffPrincipal(principal))
        return std::nullopt;
    // "staff:" is six characters long, so the number starts at index 6.
    return principal.mid(6).toLongLong();
}

PersonPickerPrincipal PersonPickerPrincipal::create(const QString& principal, const QString& name,
                                                    std::optional<QString> department)
{
    checkedPickerPrincipal(principal);
    QString shown = imTrimmed(name);
    if (shown.isEmpty())
        shown = QStringLiteral("员工 ") + QString::number(*canonicalStaffId(principal));
    return PersonPickerPrincipal{.principal = principal, .name = shown, .department = std::move(department)};
}

PersonPickerDepartmentIntent
PersonPickerDepartmentIntent::fromDirectory(const DirectoryDepartment& department)
{
    const QString id = imTrimmed(department.departmentId);
    if (id.isEmpty() || codePointCount(id) > kDepartmentIdMaxCodePoints)
        throw ArgumentError(QStringLiteral("departmentId"), QStringLiteral("must be non-empty"));
    return PersonPickerDepartmentIntent{.departmentId = id};
}

PersonPickerSafeDirectoryError PersonPickerSafeDirectoryError::fromFailure(std::exception_ptr failure)
{
    PersonPickerSafeDirectoryError safe;
    try {
        // A null failure throws nothing here and so leaves the default code, just like an
        // exception of another type.
        if (failure)
            std::rethrow_exception(failure);
    } catch (const IdentityApiException& error) {
        // A code text that directoryCodeFromText() doesn't know gives no value, and the default
        // code stays.
        const std::optional<DirectoryActionErrorCode> code =
            error.directoryCode() ? directoryCodeFromText(*error.directoryCode()) : std::nullopt;
        if (code) {
            safe.code = *code;
            if (*code == DirectoryActionErrorCode::selectionTooLarge && error.uniqueTotal()
                && *error.uniqueTotal() >= 1)
                safe.uniqueTotal = error.uniqueTotal();
        }
    } catch (...) {
    }
    return safe;
}

PersonPickerSubmissionFailure PersonPickerSubmissionFailure::create(const QString& principal,
                                                                    const QString& code)
{
    // Static, so the pattern is built once and shared by later calls.
    static const QRegularExpression safeCode(QStringLiteral("^[A-Z][A-Z0-9_]{0,63}$"));
    checkedPickerPrincipal(principal);
    const QString trimmed = imTrimmed(code);
    if (!safeCode.match(trimmed).hasMatch())
        throw ArgumentError(QStringLiteral("code"), QStringLiteral("must be a safe machine code"));
    return PersonPickerSubmissionFailure{.principal = principal, .code = trimmed};
}

QString resolvePersonPickerGroupTitle(const QString& raw, const QList<ImPersonOption>& people)
{
    QString title = imTrimmed(raw);
    if (title.isEmpty()) {
        QStringList names;
        for (qsizetype i = 0; i < people.size() && i < 3; ++i) {
            // Trimmed again because displayName() may fall back to part of the principal, which it
            // returns untrimmed.
            const QString name = imTrimmed(people[i].displayName());
            if (!name.isEmpty())
                names.append(name);
        }
        title = names.join(QStringLiteral("、"));
        // The number counts all the people, not just those left out: five people give three names
        // followed by "等5人".
        if (people.size() > 3)
            title += QStringLiteral("等%1人").arg(people.size());
    }
    // Applies to typed and composed titles alike, so long names can push the "等N人" ending out.
    title = cutToGraphemes(title, kGroupTitleMaxCodePoints);
    return title.isEmpty() ? QStringLiteral("群聊") : title;
}

} // namespace vandrel
