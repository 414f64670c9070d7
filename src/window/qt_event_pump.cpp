#include "qt_event_pump.h"

#include <QCoreApplication>

namespace zentrovia {

void QtEventPump::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

}  // namespace zentrovia
