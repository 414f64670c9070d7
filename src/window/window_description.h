// The main window's description: the master layout (tabbed_form.ui), its two
// device variants, and the steps that turn them into live widgets.
#pragma once

#include <optional>

#include <QList>

class QInputDevice;
class QWidget;

namespace zentrovia {

// The description's device variants: "Windows" for desktops, "Surface" for
// multi-touch tablets.
enum class LayoutVariant { Desktop, Tablet };

// A tablet is a machine with a touch screen that takes more than one touch
// point; every other machine is a desktop.
LayoutVariant ClassifyMachine(const QList<const QInputDevice*>& devices);
// The same for this machine, from Qt's list of input devices.
LayoutVariant ClassifyMachine();

// Builds the description into `form`, a widget without children: the master
// layout, then the overrides of `variant` (none: the master layout alone),
// then what every loaded component needs (text settings, hit testing, the
// Tab key order, the gesture manager).
void LoadWindowDescription(QWidget* form, std::optional<LayoutVariant> variant);

}  // namespace zentrovia
