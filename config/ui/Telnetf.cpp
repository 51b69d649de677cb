/*
 * Runs a small TCP terminal dialog for a device's setup console: the constructor builds the text
 * area and four macro rows and wires the socket's signals, then Connect or ConnectTo start the
 * connection. Received bytes go through filter_ and become append, beep or delete-last steps on
 * the text area. Typed keys and macros leave through Send, which writes only while connected. The
 * event filter on the text area handles keys before the read-only editor does. Every way out of
 * the window passes through done, which cuts the socket off from the form, aborts it and saves the
 * macro lines.
 */
#include "Telnetf.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include "Dialogs.h"
#include "macro_parser.h"
#include "terminal_text.h"

namespace {

const char* const kMacroHint =
    "Add sending string. You may add any ASCII character by using #xxx, $xx or <ASCII name> format. You must "
    "use "
    "##, $$ and <<. Hexadecimal data is in format  XXYYZZ .. or XX YY ZZ ...";

}  // namespace

TTelnetForm::TTelnetForm(QWidget* owner, quint16 port)
    : QDialog(owner), socket_(new QTcpSocket(this)), port_(port) {
  setObjectName("TelnetForm");
  setWindowTitle("TCP Setup");
  base_caption_ = windowTitle();
  resize(720, 480);

  terminal_ = new QPlainTextEdit(this);
  terminal_->setObjectName("TerminalMemo");
  terminal_->setReadOnly(true);
  terminal_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  terminal_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  terminal_->setContextMenuPolicy(Qt::CustomContextMenu);
  QFont font("Courier New");
  font.setStyleHint(QFont::TypeWriter);
  font.setPixelSize(13);
  terminal_->setFont(font);
  terminal_->setStyleSheet("QPlainTextEdit { background: black; color: white; }");
  terminal_->installEventFilter(this);
  connect(terminal_, &QWidget::customContextMenuRequested, this, &TTelnetForm::ShowTerminalMenu);

  auto* macros = new QGridLayout;
  // Each macro row i holds line edit i, HEX box i and a Send button; the lambda captures i by
  // value, so button 3 sends line index 2.
  for (int i = 0; i < 4; ++i) {
    const QString n = QString::number(i + 1);
    macros_[i] = new QLineEdit(this);
    macros_[i]->setObjectName("Macro" + n + "Edit");
    macros_[i]->setToolTip(kMacroHint);
    hex_[i] = new QCheckBox("HEX", this);
    hex_[i]->setObjectName("Hex" + n + "CheckBox");
    auto* send = new QPushButton("Send", this);
    send->setObjectName("Send" + n + "Button");
    send->setToolTip("Send macro (Alt+" + n + ")");
    // Without auto-default, pressing Enter does not click one of the Send buttons.
    send->setAutoDefault(false);
    connect(send, &QPushButton::clicked, this, [this, i] { SendMacro(i); });
    macros->addWidget(macros_[i], i, 0);
    macros->addWidget(hex_[i], i, 1);
    macros->addWidget(send, i, 2);
  }
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(terminal_, 1);
  layout->addLayout(macros);

  // The caption shows "(Connecting)" only while connecting; the connected signal then replaces the
  // suffix with the bare address.
  connect(socket_, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
    if (state == QAbstractSocket::ConnectingState) SetCaptionSuffix(address_ + " (Connecting)");
  });
  connect(socket_, &QTcpSocket::connected, this, [this] { SetCaptionSuffix(address_); });
  // A connection that ends, from either side, closes the window, and closing leads through done.
  connect(socket_, &QTcpSocket::disconnected, this, [this] { close(); });
  connect(socket_, &QTcpSocket::errorOccurred, this, &TTelnetForm::OnError);
  connect(socket_, &QTcpSocket::readyRead, this, [this] { ShowReceived(socket_->readAll()); });

  // Runs after the rows exist, so loaded texts and HEX states land in the edits and boxes.
  LoadMacros();
  terminal_->setFocus();
}

TTelnetForm::~TTelnetForm() = default;

// connectToHost returns at once; success or failure arrives later through the connected and
// errorOccurred signals.
void TTelnetForm::Connect(const QString& ip) {
  address_ = ip;
  socket_->connectToHost(ip, port_);
}

void TTelnetForm::ConnectTo(const QString& ip) {
  Connect(ip);
  // Blocks until the window closes.
  exec();
}

void TTelnetForm::SetCaptionSuffix(const QString& text) { setWindowTitle(base_caption_ + " - " + text); }

void TTelnetForm::done(int result) {
  // closing_ makes the teardown run once even when done is reached again, for example from OnError
  // or the disconnected signal during closing.
  if (!closing_) {
    closing_ = true;
    // abort would otherwise emit signals whose handlers call close or show an error while the
    // window is already going.
    socket_->disconnect(this);  // the window closes already: no further event of the connection
    socket_->abort();
    SaveMacros();
  }
  QDialog::done(result);
}

void TTelnetForm::OnError(QAbstractSocket::SocketError error) {
  // The peer closing the connection is its end, not a failure.
  if (!closing_ && error != QAbstractSocket::RemoteHostClosedError) Dialogs::error(this, "Connection error");
  close();
}

void TTelnetForm::AppendText(const std::string& bytes) {
  // Each received byte becomes one character (Latin-1), and '\r' is dropped, so a CR LF pair gives
  // one line break.
  QString text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  text.remove('\r');
  // Text always goes to the end, whatever the user has selected or where the cursor was placed.
  QTextCursor cursor = terminal_->textCursor();
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(text);
  terminal_->setTextCursor(cursor);
  terminal_->ensureCursorVisible();
}

void TTelnetForm::ShowReceived(const QByteArray& bytes) {
  for (const velconfig::TerminalStep& step :
       filter_.Filter({bytes.constData(), static_cast<size_t>(bytes.size())})) {
    if (step.kind == velconfig::TerminalStep::kAppend) AppendText(step.bytes);
    if (step.kind == velconfig::TerminalStep::kBeep) QApplication::beep();
    // The filter's delete-last step removes the last character at the end of the text, for example
    // when the device echoes a backspace.
    if (step.kind == velconfig::TerminalStep::kDeleteLast) {
      QTextCursor cursor = terminal_->textCursor();
      cursor.movePosition(QTextCursor::End);
      cursor.deletePreviousChar();
      terminal_->setTextCursor(cursor);
    }
  }
}

void TTelnetForm::Send(const QByteArray& bytes) {
  // Empty data and data given while not connected, for example during connecting, are dropped
  // without notice.
  if (!bytes.isEmpty() && socket_->state() == QAbstractSocket::ConnectedState) socket_->write(bytes);
}

void TTelnetForm::SendMacro(int line) {
  const QByteArray text = macros_[line]->text().toLatin1();
  velconfig::MacroBytes macro =
      velconfig::ParseMacro({text.constData(), static_cast<size_t>(text.size())}, hex_[line]->isChecked());
  // A macro that the parser rejects is shown as an error and nothing of it is sent.
  if (macro.message) {
    Dialogs::error(this, QString::fromStdString(macro.message->caption),
                   QString::fromStdString(macro.message->text));
    return;
  }
  Send(QByteArray(macro.bytes.data(), static_cast<qsizetype>(macro.bytes.size())));
}

void TTelnetForm::CopyToClipboard() {
  const QString selected = terminal_->textCursor().selectedText();
  if (!selected.isEmpty()) QApplication::clipboard()->setText(selected);
}

void TTelnetForm::SendClipboard() {
  // Only with the terminal focused; otherwise the paste only beeps.
  if (!terminal_->hasFocus()) {
    QApplication::beep();
    return;
  }
  const std::u16string text = QApplication::clipboard()->text().toStdU16String();
  const std::string bytes = velconfig::ClipboardBytes(text);
  Send(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

void TTelnetForm::ShowTerminalMenu(const QPoint& at) {
  QMenu menu(this);
  menu.setObjectName("TerminalMenu");
  menu.addAction("Copy to Clipboard\tCtrl+C", this, &TTelnetForm::CopyToClipboard);
  menu.addAction("Send Clipboard As Text (max. 256 chars)\tCtrl+V", this, &TTelnetForm::SendClipboard);
  menu.addAction("Select All\tCtrl+A", terminal_, &QPlainTextEdit::selectAll);
  menu.addSeparator();
  menu.addAction("Clear Window", terminal_, &QPlainTextEdit::clear);
  menu.exec(terminal_->mapToGlobal(at));
}

bool TTelnetForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched != terminal_ || event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // The keypad flag is masked off so keypad keys count like the main keys; ctrl and shift then
  // mean exactly that one modifier, so Ctrl+Shift+C is not a copy.
  const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
  const bool ctrl = modifiers == Qt::ControlModifier, shift = modifiers == Qt::ShiftModifier;
  if (key->key() == Qt::Key_Escape) {
    close();
  } else if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete) {
    // swallowed: the device edits its own line
  } else if ((ctrl && key->key() == Qt::Key_C) || (ctrl && key->key() == Qt::Key_Insert)) {
    CopyToClipboard();
  } else if ((ctrl && key->key() == Qt::Key_V) || (shift && key->key() == Qt::Key_Insert)) {
    SendClipboard();
  } else if (ctrl && key->key() == Qt::Key_A) {
    terminal_->selectAll();
  } else if (modifiers & Qt::AltModifier) {
    keyPressEvent(key);  // the window's Alt+1 ... Alt+4
  } else if (!key->text().isEmpty()) {
    QByteArray bytes;
    // Each character is sent as its low 8 bits, for example 'a' as 0x61 and Enter's "\r" as 0x0D.
    for (QChar c : key->text()) bytes += static_cast<char>(c.unicode() & 0xFF);
    Send(bytes);
  } else {
    return false;  // moving keys scroll the text area
  }
  return true;
}

void TTelnetForm::keyPressEvent(QKeyEvent* event) {
  const int line = event->key() - Qt::Key_1;
  if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier && line >= 0 && line < 4)
    return SendMacro(line);
  QDialog::keyPressEvent(event);
}

void TTelnetForm::LoadMacros() {
  QSettings settings("Norvale", "Brindle");
  // No stored keys leaves the macro lines empty and the HEX boxes unchecked.
  if (settings.childKeys().isEmpty()) return;
  for (int i = 0; i < 4; ++i) {
    const QVariant text = settings.value("Macro" + QString::number(i + 1));
    // Loading stops at the first missing value; lines loaded before it keep their text, and no HEX
    // state is read then.
    if (!text.isValid()) return;
    macros_[i]->setText(text.toString());
  }
  for (int i = 0; i < 4; ++i) {
    const QVariant hex = settings.value("Hex" + QString::number(i + 1));
    // A missing or non-boolean HEX value stops the HEX loop there, leaving the later boxes as they
    // are.
    if (!hex.isValid() || !hex.canConvert<bool>()) return;
    hex_[i]->setChecked(hex.toBool());
  }
}

// Called from done, so the four lines and HEX states are stored on every close.
void TTelnetForm::SaveMacros() {
  QSettings settings("Norvale", "Brindle");
  for (int i = 0; i < 4; ++i) {
    settings.setValue("Macro" + QString::number(i + 1), macros_[i]->text());
    settings.setValue("Hex" + QString::number(i + 1), hex_[i]->isChecked());
  }
}
