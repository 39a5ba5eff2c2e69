/*
 * Gives the running application Chinese texts for Qt's own dialogs, from two Qt catalogues and a
 * small translator written in code. That translator is installed last, and Qt asks the newest
 * translator first, so it must leave what it does not know to the catalogues.
 */
#include "ui/filedialog/qt_dialog_translations.h"

#include "base/log/log.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace vandrel {

namespace {

const QString kTranslationsTag = QStringLiteral("app");

// The labels of Qt's own file dialog (its QML, context "FileDialog") that Qt's translations do
// not carry.
class QtFileDialogLabels final : public QTranslator {
public:
    using QTranslator::QTranslator;

    // No file is loaded into this translator, so the base class would call it empty, and Qt
    // announces no language change for an empty one.
    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override
    {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (qstrcmp(context, "FileDialog") != 0 || !sourceText)
            return QString();
        if (qstrcmp(sourceText, "File name") == 0)
            return QStringLiteral("文件名");
        if (qstrcmp(sourceText, "Filter") == 0)
            return QStringLiteral("文件类型");
        // A null string means no translation, and Qt goes on to the next translator.
        return QString();
    }
};

// On success the application owns the translator; on failure it is deleted here.
bool loadQtTranslation(QCoreApplication* application, const QString& name)
{
    auto* translator = new QTranslator(application);
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    if (translator->load(chinese, name, QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        && QCoreApplication::installTranslator(translator))
        return true;
    Log::w(kTranslationsTag, QStringLiteral("Qt's Chinese translation missing: ") + name);
    delete translator;
    return false;
}

} // namespace

bool installQtDialogTranslations()
{
    static bool installed = false;
    static bool loaded = false;
    QCoreApplication* application = QCoreApplication::instance();
    // Without an application nothing is marked as installed, so a later call can still do the
    // work.
    if (installed || !application)
        return loaded;
    installed = true;
    const bool base = loadQtTranslation(application, QStringLiteral("qt"));
    const bool quick = loadQtTranslation(application, QStringLiteral("qtdeclarative"));
    QCoreApplication::installTranslator(new QtFileDialogLabels(application));
    // Both loads have run by now, so one missing catalogue does not keep the other out.
    loaded = base && quick;
    return loaded;
}

} // namespace vandrel
