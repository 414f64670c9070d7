// zentrovia: draws the Mandelbrot set, Julia sets and Julia dragons in one
// window. Takes no arguments, writes nothing, and ends with exit code 0 when
// the window is closed.
#include <QtGlobal>

#include "application.h"
#include "tabbed_form.h"

namespace {

// The program writes nothing, Qt's diagnostics included; a fatal one still
// ends it.
void DropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

int main(int, char* argv[]) {
  qInstallMessageHandler(DropMessage);
  // Qt gets the program's name only, so that no argument is acted on.
  static char* qtArgv[] = {argv[0], nullptr};
  static int qtArgc = argv[0] ? 1 : 0;
  zentrovia::Application app(qtArgc, qtArgv);

  zentrovia::TTabbedForm TabbedForm;
  TabbedForm.show();
  app.exec();
  return 0;
}
