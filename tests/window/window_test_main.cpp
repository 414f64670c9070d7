// The window tests run inside the program's own application object, on Qt's
// offscreen platform unless the environment names another.
#include <gtest/gtest.h>

#include <QStyleHints>

#include "application.h"

int main(int argc, char* argv[]) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleTest(&argc, argv);
  zentrovia::Application app(argc, argv);
  // Steady carets: a grabbed field then shows its caret however slowly the
  // test runs.
  QGuiApplication::styleHints()->setCursorFlashTime(0);
  return RUN_ALL_TESTS();
}
