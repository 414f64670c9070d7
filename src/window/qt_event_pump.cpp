/*
 * Runs the test hook, then dispatches pending Qt events without waiting.
 */
#include "qt_event_pump.h"

#include <QCoreApplication>

namespace zentrovia {

void QtEventPump::ProcessMessages() {
  if (hook_) hook_();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace zentrovia
