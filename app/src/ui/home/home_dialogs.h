#pragma once

// The questions the home page's identity steps put to the user: whether to sign out, and
// which Pellum account book to enter. A step awaits the answer; the views only show what
// the open question asks and hand the user's answer back. The answer reaches the step from
// the event loop, possibly after the dialogs object is gone: the step re-checks what it
// holds after the wait, as after any other.

#include "records/provider/pellum_session.h"
#include "state/session/provider_runtime_resolvers.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <coroutine>
#include <memory>
#include <optional>

namespace vandrel {

// One open question and the step waiting for its answer. Shared by the dialogs object and
// the waiting step, so either may go first.
struct HomeDialogQuestion {
    enum class Kind { signOut, pellumBook };

    Kind kind = Kind::signOut;
    bool settled = false;
    // Sign-out: 1 for yes; account book: the chosen book's bizUnitId. None: no, or nothing.
    std::optional<qint64> answer;
    std::coroutine_handle<> waiter;
    // The account books offered, in the order shown.
    QList<PellumAccessibleTenant> books;
};

class HomeDialogs : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // The sign-out dialog: whether it shows, and its text for the identity's credential source.
    Q_PROPERTY(bool signOutOpen READ isSignOutOpen NOTIFY questionChanged)
    Q_PROPERTY(QString signOutText READ signOutText NOTIFY questionChanged)
    // The account-book dialog: whether it shows, and one map per book of "index" (for
    // chooseBook()), "key" ("pellum-book-" and the bizUnitId) and "label".
    Q_PROPERTY(bool bookChoiceOpen READ isBookChoiceOpen NOTIFY questionChanged)
    Q_PROPERTY(QVariantList bookOptions READ bookOptions NOTIFY questionChanged)

public:
    explicit HomeDialogs(QObject* parent = nullptr);
    // Whatever is still open is answered no or nothing: a waiting step never hangs.
    ~HomeDialogs() override;

    HomeDialogs(const HomeDialogs&) = delete;
    HomeDialogs& operator=(const HomeDialogs&) = delete;

    // Asks whether to sign out, in the words that fit where the credentials came from. True
    // only for "退出"; "取消", a tap outside, a newer question and dismissAll() give false.
    QCoro::Task<bool> confirmSignOut(std::optional<CredSource> source);
    // Asks which of `books` to enter. The chosen book's bizUnitId; nothing for "取消", a newer
    // question and dismissAll().
    QCoro::Task<std::optional<qint64>> choosePellumBook(QList<PellumAccessibleTenant> books);

    // Answers every open question no or nothing (the page goes away).
    Q_INVOKABLE void dismissAll();

    // The sign-out dialog's buttons, Esc and Enter, and a tap outside it (false).
    Q_INVOKABLE void answerSignOut(bool signOut);
    // An option of the account-book dialog, by its "index"; an index out of range is ignored.
    Q_INVOKABLE void chooseBook(int index);
    // The account-book dialog's "取消".
    Q_INVOKABLE void cancelBookChoice();

    bool isSignOutOpen() const;
    QString signOutText() const { return m_signOutText; }
    bool isBookChoiceOpen() const;
    QVariantList bookOptions() const;

    // The sign-out dialog's text for a credential source (none: an identity that has none).
    static QString signOutTextFor(std::optional<CredSource> source);
    // "pellum-book-" followed by the bizUnitId.
    static QString pellumBookKey(qint64 bizUnitId);

Q_SIGNALS:
    void questionChanged();

private:
    std::shared_ptr<HomeDialogQuestion> open(HomeDialogQuestion::Kind kind);
    void settleOpen(HomeDialogQuestion::Kind kind, std::optional<qint64> answer);

    std::shared_ptr<HomeDialogQuestion> m_open;
    QString m_signOutText;
};

} // namespace vandrel
