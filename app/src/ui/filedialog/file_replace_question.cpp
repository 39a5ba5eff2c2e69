/*
 * Shows a yes-or-no question about replacing a file inside the window of a given item and suspends
 * until it is answered. The view is created in two stages, attached to the window, wired to an
 * answer object and only then opened. A view that cannot be shown raises ImFileDesktopUnavailable,
 * so a returned false always means that the question was rejected or destroyed.
 */
#include "ui/filedialog/file_replace_question.h"

#include "base/log/log.h"
#include "state/filecache/im_file_actions.h"
#include "ui/filedialog/quick_file_dialog.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickWindow>

#include <QCoroSignal>

namespace vandrel {

namespace {

const QString kReplaceQuestionTag = QStringLiteral("file-dialog");

const QByteArray kReplaceQuestion = R"(
import Vandrel
FileReplaceDialog {}
)";

// Never returns, which lets the checks below be followed directly by uses of the pointer they
// tested.
[[noreturn]] void questionUnavailable(const QString& why)
{
    Log::w(kReplaceQuestionTag, QStringLiteral("replace question not shown: ") + why);
    throw ImFileDesktopUnavailable();
}

// Deletes the question when the asking ends, unless its window took it first.
struct ReplaceQuestionHolder {
    // Becomes null when the window's content deletes the question as its child, which prevents a
    // second deletion.
    QPointer<QObject> question;
    ~ReplaceQuestionHolder()
    {
        // Deletion is deferred because the coroutine may resume while the question is still
        // emitting its answer.
        if (question)
            question->deleteLater();
    }
};

} // namespace

QCoro::Task<bool> askToReplaceFile(QPointer<QQuickItem> context, QString fileName)
{
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    if (!engine)
        questionUnavailable(QStringLiteral("no engine"));
    const QPointer<QQuickWindow> window = context->window();
    if (!window || !window->contentItem())
        questionUnavailable(QStringLiteral("no window"));
    QQmlComponent component(engine);
    component.setData(kReplaceQuestion, QUrl(QStringLiteral("qrc:/vandrel/FileReplaceQuestion.qml")));
    // Creation is split so that the parent and file name are set before completeCreate() finishes
    // the bindings and runs the completion handlers.
    ReplaceQuestionHolder holder{component.beginCreate(engine->rootContext())};
    if (!holder.question)
        questionUnavailable(QStringLiteral("view missing"));
    QObject* question = holder.question;
    // Over the whole window, and gone with it.
    question->setParent(window->contentItem());
    question->setProperty("parent", QVariant::fromValue(window->contentItem()));
    question->setProperty("fileName", fileName);
    component.completeCreate();

    QuickFileDialogAnswer answer;
    QObject::connect(question, SIGNAL(answered(bool)), &answer, SLOT(answer(bool)));
    // A question destroyed with its window counts as a refusal; without this the waiting coroutine
    // would never resume.
    QObject::connect(question, &QObject::destroyed, &answer, &QuickFileDialogAnswer::reject);
    QMetaObject::invokeMethod(question, "open");
    // An unanswered question that is not visible after open() could wait forever, so it is
    // reported as unavailable. One answered during open() may already be hidden and is accepted.
    if (!answer.isAnswered() && !question->property("visible").toBool())
        questionUnavailable(QStringLiteral("not shown"));
    if (!answer.isAnswered())
        co_await qCoro(&answer, &QuickFileDialogAnswer::answered);
    // Only the answer object is read after the wait, since the question may be gone by then.
    co_return answer.isAccepted();
}

} // namespace vandrel
