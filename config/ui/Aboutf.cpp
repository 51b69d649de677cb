#include "Aboutf.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Images.h"
#include "identity.h"

TAboutForm::TAboutForm(const QString& search_mode, const QStringList& side_files, QWidget* parent)
    : QDialog(parent) {
  setObjectName("AboutForm");
  setWindowTitle("About");
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);

  auto* panel = new QFrame(this);
  panel->setFrameShape(QFrame::StyledPanel);
  auto* icon = new QLabel(panel);
  // The icon follows the font at three line heights but is never smaller than 32 pixels: a
  // 15-pixel line gives 45, and a 9-pixel line gives 32.
  const int side = std::max(32, fontMetrics().height() * 3);
  icon->setPixmap(RenderSvg(":/velo_config/icon.svg", QSize(side, side), devicePixelRatio()));
  icon->setFixedSize(side, side);

  const auto label = [panel](const char* name, const QString& text) {
    auto* l = new QLabel(text, panel);
    l->setObjectName(name);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
  };
  auto* grid = new QGridLayout(panel);
  // The icon spans rows 0 to 3 of column 0; the search mode and side-file rows, 4 and 5, sit below
  // it.
  grid->addWidget(icon, 0, 0, 4, 1, Qt::AlignTop);
  QLabel* product = label("ProductName", velconfig::kProgramName);
  QFont bold = product->font();
  bold.setBold(true);
  product->setFont(bold);
  grid->addWidget(product, 0, 1);
  grid->addWidget(label("Version", QString("Version ") + velconfig::kVersion), 1, 1);
  grid->addWidget(label("Copyright", QString::fromStdString(velconfig::CopyrightLine())), 2, 1);
  grid->addWidget(label("Comments", velconfig::kComment), 3, 1);
  grid->addWidget(label("SearchMode", search_mode), 4, 1);
  // An empty list shows a single line. Otherwise each file gets its own line under a heading, so
  // two files give three lines.
  grid->addWidget(label("SideFiles", side_files.isEmpty() ? QString("Side files: none read")
                                                          : "Side files read:\n" + side_files.join("\n")),
                  5, 1);

  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("OKButton");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(panel);
  layout->addWidget(ok, 0, Qt::AlignHCenter);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  setAttribute(Qt::WA_DeleteOnClose);
}
