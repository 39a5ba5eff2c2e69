#pragma once

#include <QString>

#include <optional>

namespace vandrel {

// What the profile card checks before it saves the user's personal signature.
struct PersonalSignatureValidation {
    static constexpr qsizetype kMaxCodePoints = 60;
    static inline const QString kControlCharacterMessage = QStringLiteral("个性签名不能包含换行或控制字符");
    static inline const QString kTooLongMessage = QStringLiteral("个性签名最多 60 个字符");

    // Trimmed; none when blank.
    std::optional<QString> normalized;
    // Code points of the normalized text (0 for none).
    qsizetype length = 0;
    // None when the text may be saved.
    std::optional<QString> error;

    friend bool operator==(const PersonalSignatureValidation&, const PersonalSignatureValidation&) = default;
};

// A control character (below U+0020, U+007F..U+009F) or a line or paragraph separator anywhere
// in the text as typed refuses it, also where trimming would remove it; otherwise at most 60
// code points after trimming.
PersonalSignatureValidation validatePersonalSignature(const QString& text);

} // namespace vandrel
