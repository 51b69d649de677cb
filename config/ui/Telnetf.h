#pragma once
// TTelnetForm: a small terminal for a device's TCP setup console. What the
// device sends is shown without its Telnet negotiations; every key typed is
// sent at once as one byte (the device echoes it). Four macro lines send
// prepared byte strings; they persist per user.

#include <QDialog>
#include <QTcpSocket>
#include <array>

#include "receive_filter.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TTelnetForm : public QDialog {
  Q_OBJECT

 public:
  TTelnetForm(QWidget* owner, quint16 port);
  ~TTelnetForm() override;

  // Opens the connection and runs the window modally until it closes.
  void ConnectTo(const QString& ip);
  // Opens the connection only (the caller shows the window).
  void Connect(const QString& ip);

  void SetCaptionSuffix(const QString& text);
  void SendMacro(int line);  // 0..3

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void done(int result) override;
  void keyPressEvent(QKeyEvent* event) override;  // Alt+1 ... Alt+4 from anywhere in the window

 private:
  void AppendText(const std::string& bytes);
  void ShowReceived(const QByteArray& bytes);
  void Send(const QByteArray& bytes);
  void CopyToClipboard();
  void SendClipboard();
  void ShowTerminalMenu(const QPoint& at);
  void OnError(QAbstractSocket::SocketError error);
  void LoadMacros();
  void SaveMacros();

  QTcpSocket* socket_;
  quint16 port_;
  QString address_;
  QString base_caption_;
  velconfig::ReceiveFilter filter_;
  bool closing_ = false;
  QPlainTextEdit* terminal_;
  std::array<QLineEdit*, 4> macros_{};
  std::array<QCheckBox*, 4> hex_{};
};
