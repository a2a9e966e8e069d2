#pragma once

// The main window views' QML module, a static library, imported into the test program. A
// header, so that a file batched with others that import it too imports it once.

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Lumaret_MainWindowPlugin)
