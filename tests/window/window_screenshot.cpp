// Saves a picture of the main window as it looks right after start:
//   window_screenshot OUT.png [tablet]
// Used for the README's screenshot; not a test.
#include <cstdio>
#include <cstring>

#include <QPixmap>

#include "application.h"
#include "tabbed_form.h"

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT.png [tablet]\n", argv[0]);
    return 2;
  }
  zentrovia::Application app(argc, argv);
  const bool tablet = argc > 2 && std::strcmp(argv[2], "tablet") == 0;
  zentrovia::TTabbedForm form(tablet ? zentrovia::LayoutVariant::Tablet
                                     : zentrovia::LayoutVariant::Desktop);
  form.show();
  QApplication::processEvents();
  return form.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
