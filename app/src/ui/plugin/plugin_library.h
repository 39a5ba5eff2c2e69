#pragma once

#include <QString>

namespace vandrel {

class MultimediaPlugin;
class PdfPlugin;

// The program's own plug-in libraries, each opened the first time it is asked for and kept for
// the life of the process (their objects may outlive any one owner); none where the library
// does not load, lacks its entry or was built for another interface, which is logged once
// under "app". Safe to call from any thread.
MultimediaPlugin* multimediaPlugin();
PdfPlugin* pdfPlugin();

// Whether the plug-in was opened by now; nothing is loaded by asking.
bool multimediaPluginLoaded();
bool pdfPluginLoaded();

// The file names the loader asks the dynamic loader for.
inline const char* const kMultimediaPluginFile = "libvandrel_multimedia_plugin.so";
inline const char* const kPdfPluginFile = "libvandrel_pdf_plugin.so";

} // namespace vandrel
