#include "application.h"

#include <exception>

#include <QIcon>
#include <QMessageBox>

#include "resources.h"

namespace zentrovia {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("zentrovia"));
  // The name the desktop shows for the program, equal to the window caption
  // (Qt then adds nothing to the caption).
  setApplicationDisplayName(QStringLiteral("zentrovia 2026"));
  setDesktopFileName(QStringLiteral("zentrovia"));
  InitWindowResources();
  setWindowIcon(QIcon(QStringLiteral(":/zentrovia/zentrovia.png")));
}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowError(QString::fromLocal8Bit(error.what()));
  } catch (...) {
    ShowError(QStringLiteral("Unknown error"));
  }
  return false;
}

void Application::ShowError(const QString& message) {
  QMessageBox box(QMessageBox::Critical, applicationDisplayName(), message, QMessageBox::Ok);
  box.exec();
}

}  // namespace zentrovia
