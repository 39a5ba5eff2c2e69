#pragma once

#include <QFileInfo>
#include <QString>

// The folder of the test file that names it, where its data/ lies. A test program links the cases
// of every folder of a layer, so Qt Test's own source-folder definition (the program's) names none
// of them; __FILE__ at the place of use is the test file, included by its full path.
#define VANDREL_TEST_SOURCE_DIR (QFileInfo(QStringLiteral(__FILE__)).absolutePath())
