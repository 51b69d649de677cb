/*
 * Routes every question, error, login and out-of-network confirmation either to a real modal
 * dialog or to queues of prepared replies. Queued mode starts with the first prime call. In that
 * mode each call records a text in shown and pops its next reply, falling back to a default on an
 * empty queue. takeShown hands back and clears that record.
 */
#include "Dialogs.h"

#include <QMessageBox>

#include "Authf.h"
#include "Confirmf.h"

namespace {

std::deque<bool> answers;
std::deque<std::optional<velconfig::Login>> logins;
std::deque<bool> confirmations;
QStringList shown;

// Returns and removes the front reply, or `otherwise` when the queue is empty.
template <typename T>
T take(std::deque<T>& queue, T otherwise) {
  if (queue.empty()) return otherwise;
  T value = std::move(queue.front());
  queue.pop_front();
  return value;
}

}  // namespace

// Once set by a prime call, nothing here clears it again.
bool Dialogs::primed_ = false;

bool Dialogs::ask(QWidget* parent, const QString& text) {
  if (primed_) {
    shown << text;
    return take(answers, false);
  }
  // "\r\n" line breaks become "\n" before the text is shown.
  QMessageBox box(QMessageBox::Question, "Confirmation", QString(text).replace("\r\n", "\n"),
                  QMessageBox::Yes | QMessageBox::No, parent);
  // No is the default button, so pressing Enter declines.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void Dialogs::error(QWidget* parent, const QString& text) { error(parent, "Error", text); }

void Dialogs::error(QWidget* parent, const QString& caption, const QString& text) {
  if (primed_) {
    shown << text;
    return;
  }
  QMessageBox box(QMessageBox::Critical, caption, QString(text).replace("\r\n", "\n"), QMessageBox::Ok,
                  parent);
  box.exec();
}

std::optional<velconfig::Login> Dialogs::askLogin(QWidget* parent) {
  if (primed_) {
    // Records a fixed caption and never the entered credentials.
    shown << "Authorization";
    return take(logins, std::optional<velconfig::Login>());
  }
  TAuthForm form(parent);
  if (form.exec() != QDialog::Accepted) return std::nullopt;
  // The login key is made of 8-bit characters.
  return velconfig::Login{form.userName().toLatin1().toStdString(), form.password().toLatin1().toStdString()};
}

bool Dialogs::confirmOutOfNetwork(QWidget* parent, const QString& device_ip, const QString& network_text) {
  if (primed_) {
    shown << "Confirm " + device_ip + " " + network_text;
    return take(confirmations, false);
  }
  TConfirmForm form(device_ip, network_text, parent);
  return form.exec() == QDialog::Accepted;
}

// Replaces the whole queue, dropping any replies that were not used.
void Dialogs::primeAnswers(std::deque<bool> next) {
  primed_ = true;
  answers = std::move(next);
}

void Dialogs::primeLogins(std::deque<std::optional<velconfig::Login>> next) {
  primed_ = true;
  logins = std::move(next);
}

void Dialogs::primeConfirmations(std::deque<bool> next) {
  primed_ = true;
  confirmations = std::move(next);
}

QStringList Dialogs::takeShown() {
  QStringList texts;
  texts.swap(shown);
  return texts;
}
