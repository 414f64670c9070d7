// The event pump and the error dialog of the application object.
#include <gtest/gtest.h>

#include <stdexcept>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include "application.h"
#include "qt_event_pump.h"
#include "window_test_support.h"

namespace zentrovia {
namespace {

// Counts each User event it receives and accepts it, so the tests can tell how many posted events
// were dispatched; every other event goes to the base class.
class Recorder : public QObject {
 public:
  int received = 0;
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) {
      ++received;
      return true;
    }
    return QObject::event(event);
  }
};

// A 5000 ms timer must stay pending while posted events and a zero timer run, so ProcessMessages
// has to return once the queue is drained, well under a second, rather than wait for the next
// event.
TEST(QtEventPump, DispatchesWhatIsPendingAndReturnsWithoutWaiting) {
  QtEventPump pump;
  Recorder recorder;
  QCoreApplication::postEvent(&recorder, new QEvent(QEvent::User));
  QCoreApplication::postEvent(&recorder, new QEvent(QEvent::User));
  bool zeroTimerFired = false;
  QTimer::singleShot(0, [&] { zeroTimerFired = true; });
  bool laterTimerFired = false;
  QTimer::singleShot(5000, [&] { laterTimerFired = true; });

  QElapsedTimer clock;
  clock.start();
  pump.ProcessMessages();
  EXPECT_LT(clock.elapsed(), 1000);
  EXPECT_EQ(recorder.received, 2);
  EXPECT_TRUE(zeroTimerFired);
  EXPECT_FALSE(laterTimerFired);

  // Nothing pending: it returns at once all the same.
  clock.restart();
  pump.ProcessMessages();
  EXPECT_LT(clock.elapsed(), 1000);
}

// The handler calls ProcessMessages from inside ProcessMessages, and the nested call must deliver
// the inner event before the outer handler returns.
TEST(QtEventPump, HandlersMayPumpAgain) {
  QtEventPump pump;
  Recorder inner;
  bool outerRan = false;
  QTimer::singleShot(0, [&] {
    outerRan = true;
    QCoreApplication::postEvent(&inner, new QEvent(QEvent::User));
    pump.ProcessMessages();
    EXPECT_EQ(inner.received, 1);
  });
  pump.ProcessMessages();
  EXPECT_TRUE(outerRan);
  EXPECT_EQ(inner.received, 1);
}

// Throws out of event handling for every User event, to reach whatever catches errors at the
// application level.
class Thrower : public QObject {
 public:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) throw std::runtime_error("the bitmap cannot be mapped");
    return QObject::event(event);
  }
};

// The dialog runs its own event loop; this closes it from there with OK, as
// soon as it shows, and tells what it showed.
struct DialogSeen {
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
};

// Polls every 10 ms for a modal QMessageBox, rescheduling itself up to `attempts` times (500 by
// default, about five seconds). It then records the text, icon and buttons and clicks OK. `seen`
// is captured by reference, so it must outlive the polling.
void CloseDialogWithOk(DialogSeen& seen, int attempts = 500) {
  QTimer::singleShot(10, [&seen, attempts] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      if (attempts > 0) CloseDialogWithOk(seen, attempts - 1);
      return;
    }
    seen.text = box->text();
    seen.icon = box->icon();
    seen.buttons = box->standardButtons();
    box->button(QMessageBox::Ok)->click();
  });
}

TEST(Application, ErrorFromAHandlerShowsItsMessageAndTheProgramGoesOn) {
  // The error dialog comes from Application, so the test needs the process's QCoreApplication to
  // be that subclass.
  ASSERT_NE(qobject_cast<Application*>(QCoreApplication::instance()), nullptr);
  Thrower thrower;
  DialogSeen seen;
  CloseDialogWithOk(seen);
  QEvent event(QEvent::User);
  // The throw must come back as an unhandled event (false) rather than escape sendEvent, after the
  // dialog has been shown and closed.
  EXPECT_FALSE(QCoreApplication::sendEvent(&thrower, &event));
  EXPECT_EQ(seen.text, QStringLiteral("the bitmap cannot be mapped"));
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
  EXPECT_EQ(seen.buttons, QMessageBox::Ok);

  // The same for an event that the pump dispatches, and then the loop goes on.
  DialogSeen again;
  QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
  CloseDialogWithOk(again);
  Recorder after;
  QCoreApplication::postEvent(&after, new QEvent(QEvent::User));
  // One pump handles both the throwing event and the Recorder's, so `after.received == 1` proves
  // dispatch went on past the error.
  QtEventPump().ProcessMessages();
  EXPECT_EQ(again.text, QStringLiteral("the bitmap cannot be mapped"));
  EXPECT_EQ(after.received, 1);
}

}  // namespace
}  // namespace zentrovia
