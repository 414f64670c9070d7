#include "resources.h"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitWindowQrc() { Q_INIT_RESOURCE(window); }

namespace zentrovia {

void InitWindowResources() {
  static const bool done = (InitWindowQrc(), true);
  (void)done;
}

}  // namespace zentrovia
