#pragma once
// TMainForm: the window of Velo_Config.

#include <QMainWindow>

class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  explicit TMainForm(QWidget* parent = nullptr);
};
