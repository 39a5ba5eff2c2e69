/*
 * Turns opening a sheet and waiting for its answer into one awaitable call: ask() suspends until
 * close() stores the choice and emits answered.
 */
#include "ui/composer/composer_sheet_state.h"

#include <QPointer>

#include <QCoroSignal>

namespace vandrel {

QCoro::Task<std::optional<QString>> ComposerSheetState::ask()
{
    // A sheet that is open already is answered as dismissed first.
    if (m_open)
        close(std::nullopt);
    // The sheet may be destroyed during the wait, so m_choice is read afterwards only if self is
    // still set.
    QPointer<ComposerSheetState> self(this);
    m_choice.reset();
    m_open = true;
    Q_EMIT openChanged();
    co_await qCoro(this, &ComposerSheetState::answered);
    if (!self)
        co_return std::nullopt;
    co_return std::optional<QString>(m_choice);
}

void ComposerSheetState::choose(const QString& choice) { close(choice); }

void ComposerSheetState::dismiss() { close(std::nullopt); }

void ComposerSheetState::close(std::optional<QString> choice)
{
    if (!m_open)
        return;
    m_open = false;
    // Stored before answered is emitted, because the resumed ask() reads it.
    m_choice = std::move(choice);
    Q_EMIT openChanged();
    Q_EMIT answered();
}

} // namespace vandrel
