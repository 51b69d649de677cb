// Velo_Config: finds the devices on the local network and configures them.
#include <QApplication>
#include <QCommandLineParser>

#include "Mainf.h"
#include "identity.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Velo_Config");
  QApplication::setApplicationVersion(velconfig::kVersion);
  QApplication::setOrganizationName(velconfig::kMaker);

  QCommandLineParser options;
  options.setApplicationDescription(velconfig::kDescription);
  options.addHelpOption();
  options.addVersionOption();
  options.process(app);

  TMainForm window;
  window.show();
  return app.exec();
}
