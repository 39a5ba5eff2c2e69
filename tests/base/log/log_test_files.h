#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

namespace vandrel::testing {

// The lines of a log file (without the final empty piece after the last "\n");
// empty when the file does not exist.
inline QStringList readLogLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

} // namespace vandrel::testing
