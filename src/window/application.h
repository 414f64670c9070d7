// The application object: Qt's, with the program's names and icon, and with
// the default handling of an error that escapes an event handler: an error
// dialog with the error's message and an OK button, after which the program
// goes on.
#pragma once

#include <QApplication>

namespace zentrovia {

class Application : public QApplication {
  Q_OBJECT

 public:
  Application(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  // Shows the error dialog and returns when the user has closed it.
  static void ShowError(const QString& message);
};

}  // namespace zentrovia
