// The drawing core's event pump on Qt: between batches of columns a draw lets
// the window handle its input, paints and timers.
#pragma once

#include <functional>

#include "reference/toolkit.h"

namespace zentrovia {

class QtEventPump : public EventPump {
 public:
  // Dispatches every pending event (posted events, input, timers, paints) and
  // returns as soon as none is left, never waiting for new ones. Handlers it
  // dispatches may draw and pump in turn.
  void ProcessMessages() override;

  // Runs at the start of every pump, before anything is dispatched: lets a
  // test deliver input while a draw is in progress.
  void SetHook(std::function<void()> hook) { hook_ = std::move(hook); }

 private:
  std::function<void()> hook_;
};

}  // namespace zentrovia
