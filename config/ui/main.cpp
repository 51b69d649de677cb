// Velo_Config: finds the devices on the local network and configures them.
#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

#include "Images.h"
#include "Mainf.h"
#include "Transfers.h"
#include "identity.h"

int main(int argc, char** argv) {
  // The application object is created first, because the settings and widgets below need it.
  QApplication app(argc, argv);
  QApplication::setApplicationName("Velo_Config");
  QApplication::setApplicationVersion(velconfig::kVersion);
  QApplication::setOrganizationName(velconfig::kMaker);
  // The icon is drawn from the SVG resource at 64 by 64 pixels.
  QApplication::setWindowIcon(QIcon(RenderSvg(":/velo_config/icon.svg", QSize(64, 64), 1.0)));
  QApplication::setDesktopFileName("Velo_Config");

  QCommandLineParser options;
  options.setApplicationDescription(
      QString(velconfig::kDescription) +
      ".\n\nSearches through the setup relay when one runs on this PC (UDP port 9999), "
      "else by broadcast on the local network.\nSide files: Velo_Config.filter (MAC filter) and "
      "Velo_Config.ini (section VELLOADER) beside the program, else in $XDG_CONFIG_HOME/Norvale/.");
  options.addHelpOption();
  options.addVersionOption();
  const QCommandLineOption screenshot("screenshot",
                                      "Save a picture of the window (PNG) to FILE once the first "
                                      "search has filled the device list.",
                                      "FILE");
  options.addOption(screenshot);
  // process() handles --help and --version itself and ends the program on them or on an unknown
  // option.
  options.process(app);

  TMainForm window({QCoreApplication::applicationFilePath().toStdString(), velconfig::UserConfigHome()});
  new TTransfers(&window);
  if (options.isSet(screenshot)) {
    const QString file = options.value(screenshot);
    // The single-shot connection is dropped after its first call, so only the first filled grid is
    // saved; capturing the window by reference holds because it lives until exec() returns.
    QObject::connect(
        &window, &TMainForm::gridFilled, &window,
        [&window, file] {
          // What the display shows of the window, once the filled grid is drawn.
          window.repaint();
          QPixmap picture = window.screen()->grabWindow(window.winId());
          // When the screen's contents cannot be grabbed, the widget's own rendering is taken
          // instead, without the window frame.
          if (picture.isNull()) picture = window.grab();
          if (picture.save(file, "PNG"))
            std::printf("Screenshot saved to %s\n", qPrintable(file));
          else
            std::fprintf(stderr, "Velo_Config: cannot save the screenshot to %s\n", qPrintable(file));
          // Flushed so that the message appears at once even when standard output goes to a pipe.
          std::fflush(stdout);
        },
        Qt::SingleShotConnection);
  }
  window.show();
  // Runs until the last window is closed.
  return app.exec();
}
