// The drawing core's event pump on Qt: between batches of columns a draw lets
// the window handle its input, paints and timers.
#pragma once

#include "toolkit.h"

namespace zentrovia {

class QtEventPump : public EventPump {
 public:
  // Dispatches every pending event (posted events, input, timers, paints) and
  // returns as soon as none is left, never waiting for new ones. Handlers it
  // dispatches may draw and pump in turn.
  void ProcessMessages() override;
};

}  // namespace zentrovia
