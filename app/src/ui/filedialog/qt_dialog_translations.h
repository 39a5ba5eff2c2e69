#pragma once

namespace vandrel {

// The texts Qt draws itself (the buttons and labels of its file dialog, where the desktop has
// no portal) in the Chinese of the rest of the program: Qt's own translations ("qt", which
// brings qtbase's, and "qtdeclarative", from the folder QLibraryInfo names; Debian's
// qt6-translations-l10n), and the file dialog's two labels those leave in English. Installed
// once on the running application, before any view is built (QML reads its texts as it binds);
// a later call does nothing. False when Qt's translation could not be loaded: its dialogs then
// speak English, which is logged.
bool installQtDialogTranslations();

} // namespace vandrel
