/*
 * Hands the built-in emoji list of the composer rules to QML views.
 */
#include "ui/composer/emoji_catalog.h"

#include "state/composer/emoji_rules.h"

namespace vandrel {

EmojiCatalog::EmojiCatalog(QObject* parent)
    : QObject(parent)
{
}

QStringList EmojiCatalog::builtin() { return builtinEmoji(); }

} // namespace vandrel
