#include "Mainf.h"

#include <QTableView>

#include "identity.h"

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName("MainForm");
  setWindowTitle(QString::fromStdString(velconfig::MainCaption()));
  auto* grid = new QTableView(this);
  grid->setObjectName("StringGrid");
  setCentralWidget(grid);
}
