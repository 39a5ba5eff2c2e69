/*
 * Carries one key event to a handler as values fixed at construction plus one writable flag,
 * accepted, which signals only when its value really changes.
 */
#include "ui/composer/composer_key_event.h"

#include <utility>

namespace vandrel {

ComposerKeyEvent::ComposerKeyEvent(int key, int modifiers, QString text, QString phase, QObject* parent)
    : QObject(parent)
    , m_key(key)
    , m_modifiers(modifiers)
    , m_text(std::move(text))
    , m_phase(std::move(phase))
{
}

void ComposerKeyEvent::setAccepted(bool accepted)
{
    if (m_accepted == accepted)
        return;
    m_accepted = accepted;
    Q_EMIT acceptedChanged();
}

} // namespace vandrel
