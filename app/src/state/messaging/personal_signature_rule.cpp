/*
 * Checks a personal signature by scanning the text as typed for forbidden code points and then
 * measuring its normalized form.
 */
#include "state/messaging/personal_signature_rule.h"

#include "records/wire_rules.h"

namespace vandrel {

namespace {

bool isForbiddenSignatureCodePoint(char32_t codePoint)
{
    return codePoint < 32 || (codePoint >= 127 && codePoint <= 159) || codePoint == 0x2028
           || codePoint == 0x2029;
}

} // namespace

PersonalSignatureValidation validatePersonalSignature(const QString& text)
{
    PersonalSignatureValidation validation;
    bool forbidden = false;
    for (const char32_t codePoint : text.toUcs4()) {
        if (isForbiddenSignatureCodePoint(codePoint)) {
            forbidden = true;
            break;
        }
    }
    validation.normalized = normalizeImSignature(text);
    // Counted in UTF-32, so an emoji stored as two UTF-16 units counts once.
    validation.length = validation.normalized ? validation.normalized->toUcs4().size() : 0;
    // A forbidden character takes precedence over excess length; the normalized text and its
    // length are filled in either way.
    if (forbidden)
        validation.error = PersonalSignatureValidation::kControlCharacterMessage;
    else if (validation.length > PersonalSignatureValidation::kMaxCodePoints)
        validation.error = PersonalSignatureValidation::kTooLongMessage;
    return validation;
}

} // namespace vandrel
