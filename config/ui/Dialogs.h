#pragma once
// Every question, message and login the windows show goes through here. A
// test switches it to answer from primed replies, so no test ever blocks on
// a modal dialog; the texts shown are kept for the test to read.

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>

#include "ports.h"

class QWidget;

class Dialogs {
 public:
  // A question with the caption "Confirmation", Yes/No, No as the default.
  static bool ask(QWidget* parent, const QString& text);
  // An error message with OK.
  static void error(QWidget* parent, const QString& text);
  // An error message with OK under a caption of its own.
  static void error(QWidget* parent, const QString& caption, const QString& text);
  // The authorization dialog; nothing when cancelled.
  static std::optional<velconfig::Login> askLogin(QWidget* parent);
  // The out-of-network confirmation; true on Yes.
  static bool confirmOutOfNetwork(QWidget* parent, const QString& device_ip, const QString& network_text);

  // Test seam: from now on answer from these replies (an empty queue answers
  // No, cancels a login and declines a confirmation) and record the texts.
  static void primeAnswers(std::deque<bool> answers);
  static void primeLogins(std::deque<std::optional<velconfig::Login>> logins);
  static void primeConfirmations(std::deque<bool> answers);
  // Questions, errors and confirmations shown since the last call, oldest first.
  static QStringList takeShown();

 private:
  static bool primed_;
};
