#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <QCoroTask>

namespace vandrel {

// Asks over the window of `context` whether a save may replace `fileName`, a file of that name
// being there already (FileReplaceDialog). True only when the user chose "替换"; "取消", Escape,
// Enter, a press beside the question and a window that goes away all keep the file. Raises
// ImFileDesktopUnavailable when the question cannot be shown (no engine or window, the view
// missing): a file is never replaced without the question.
QCoro::Task<bool> askToReplaceFile(QPointer<QQuickItem> context, QString fileName);

} // namespace vandrel
