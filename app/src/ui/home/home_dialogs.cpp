/*
 * Turns a dialog into something a coroutine can await, with at most one question open at a time.
 * confirmSignOut and choosePellumBook create a question through open(), fill it, announce it with
 * questionChanged and return a task that waits on it. The views read the open question and answer
 * through settleOpen, which detaches it, stores the answer and queues the waiting step. The
 * question is shared by both sides, so the step can still read its answer once m_open has let go.
 */
#include "ui/home/home_dialogs.h"

#include <QCoreApplication>
#include <QVariantMap>

#include <utility>

namespace vandrel {

namespace {

// Holds a plain pointer: the waiting frame keeps the question alive, and GCC 12 mishandles
// the destruction of awaiter temporaries that own resources.
struct HomeDialogAnswerAwaiter {
    HomeDialogQuestion* question;
    // A handler of questionChanged may settle the question before the step starts to wait. No
    // waiter is stored then to be resumed, so the step must go straight on instead of suspending.
    bool await_ready() const noexcept { return question->settled; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { question->waiter = waiter; }
    void await_resume() const noexcept {}
};

// The waiting step resumes from the event loop, never inside the answer's call: that call
// comes from a view's handler, and the step may well tear down the very view that answered.
void resumeHomeDialogWaiter(const std::shared_ptr<HomeDialogQuestion>& question)
{
    // Taking the handle out leaves none behind, so a waiter is resumed at most once.
    const std::coroutine_handle<> waiter = std::exchange(question->waiter, {});
    if (!waiter)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        waiter.resume();
        return;
    }
    // The functor keeps the question alive until the step has read its answer.
    QMetaObject::invokeMethod(
        app, [question, waiter]() { waiter.resume(); }, Qt::QueuedConnection);
}

QCoro::Task<std::optional<qint64>> awaitHomeDialogAnswer(std::shared_ptr<HomeDialogQuestion> question)
{
    co_await HomeDialogAnswerAwaiter{question.get()};
    co_return question->answer;
}

QCoro::Task<bool> awaitHomeSignOutAnswer(std::shared_ptr<HomeDialogQuestion> question)
{
    co_await HomeDialogAnswerAwaiter{question.get()};
    // Any stored value means yes; the number itself is not looked at.
    co_return question->answer.has_value();
}

} // namespace

HomeDialogs::HomeDialogs(QObject* parent)
    : QObject(parent)
{
}

// Settles the question as settleOpen does, but without touching the text or emitting
// questionChanged from an object on its way out.
HomeDialogs::~HomeDialogs()
{
    if (!m_open)
        return;
    std::shared_ptr<HomeDialogQuestion> question = std::exchange(m_open, nullptr);
    question->settled = true;
    question->answer.reset();
    resumeHomeDialogWaiter(question);
}

QCoro::Task<bool> HomeDialogs::confirmSignOut(std::optional<CredSource> source)
{
    // open() comes before the text is set: if it settles an older sign-out question, that clears
    // m_signOutText and would wipe the new words.
    std::shared_ptr<HomeDialogQuestion> question = open(HomeDialogQuestion::Kind::signOut);
    m_signOutText = signOutTextFor(source);
    Q_EMIT questionChanged();
    return awaitHomeSignOutAnswer(std::move(question));
}

QCoro::Task<std::optional<qint64>> HomeDialogs::choosePellumBook(QList<PellumAccessibleTenant> books)
{
    std::shared_ptr<HomeDialogQuestion> question = open(HomeDialogQuestion::Kind::pellumBook);
    question->books = std::move(books);
    Q_EMIT questionChanged();
    return awaitHomeDialogAnswer(std::move(question));
}

std::shared_ptr<HomeDialogQuestion> HomeDialogs::open(HomeDialogQuestion::Kind kind)
{
    // One question at a time: a newer one answers the older no or nothing.
    if (m_open)
        settleOpen(m_open->kind, std::nullopt);
    m_open = std::make_shared<HomeDialogQuestion>();
    m_open->kind = kind;
    return m_open;
}

void HomeDialogs::settleOpen(HomeDialogQuestion::Kind kind, std::optional<qint64> answer)
{
    // An answer meant for one kind of dialog cannot settle a question of the other kind that has
    // taken its place.
    if (!m_open || m_open->kind != kind)
        return;
    // m_open is emptied before the signal, so views that read it then see the dialog closed, and a
    // second answer finds nothing to settle.
    std::shared_ptr<HomeDialogQuestion> question = std::exchange(m_open, nullptr);
    question->settled = true;
    question->answer = answer;
    resumeHomeDialogWaiter(question);
    if (kind == HomeDialogQuestion::Kind::signOut)
        m_signOutText.clear();
    Q_EMIT questionChanged();
}

void HomeDialogs::dismissAll()
{
    if (m_open)
        settleOpen(m_open->kind, std::nullopt);
}

void HomeDialogs::answerSignOut(bool signOut)
{
    settleOpen(HomeDialogQuestion::Kind::signOut, signOut ? std::optional<qint64>(1) : std::nullopt);
}

void HomeDialogs::chooseBook(int index)
{
    // The open check comes first because m_open may be null. With three books, indexes 0 to 2 are
    // accepted.
    if (!isBookChoiceOpen() || index < 0 || index >= m_open->books.size())
        return;
    settleOpen(HomeDialogQuestion::Kind::pellumBook, m_open->books.at(index).bizUnitId());
}

void HomeDialogs::cancelBookChoice() { settleOpen(HomeDialogQuestion::Kind::pellumBook, std::nullopt); }

bool HomeDialogs::isSignOutOpen() const
{
    return m_open && m_open->kind == HomeDialogQuestion::Kind::signOut;
}

bool HomeDialogs::isBookChoiceOpen() const
{
    return m_open && m_open->kind == HomeDialogQuestion::Kind::pellumBook;
}

// "index" is the position in the question's own list, the same list chooseBook looks it up in, so
// the two must keep one order.
QVariantList HomeDialogs::bookOptions() const
{
    QVariantList options;
    if (!isBookChoiceOpen())
        return options;
    options.reserve(m_open->books.size());
    for (int index = 0; index < m_open->books.size(); ++index) {
        const PellumAccessibleTenant& book = m_open->books.at(index);
        options.append(QVariantMap{
            {QStringLiteral("index"), index},
            {QStringLiteral("key"), pellumBookKey(book.bizUnitId())},
            {QStringLiteral("label"), book.label()},
        });
    }
    return options;
}

// An empty optional equals neither source, so it falls through to the last text.
QString HomeDialogs::signOutTextFor(std::optional<CredSource> source)
{
    if (source == CredSource::store)
        return QStringLiteral("将清除本机登录凭据并断开连接，需重新登录。");
    if (source == CredSource::memory)
        return QStringLiteral("将退出当前登录并断开连接。本次会话仅保存在内存中，退出后需重新登录。");
    return QStringLiteral("将退出当前登录并断开连接。外部开发凭据不会被删除，本次启动内不会再次自动登录。");
}

QString HomeDialogs::pellumBookKey(qint64 bizUnitId)
{
    return QStringLiteral("pellum-book-") + QString::number(bizUnitId);
}

} // namespace vandrel
