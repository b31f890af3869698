// Zorvel: the main program.

#include "startup/startup.hpp"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Zorvel_UiPlugin)

int main(int argc, char** argv) { return zorvel::app::main_entry(argc, argv); }
