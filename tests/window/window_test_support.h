// Helpers shared by the window tests.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "tab_control.h"
#include "tabbed_form.h"

namespace zentrovia::test_support {

// A main window of the given variant, shown, laid out and active.
inline std::unique_ptr<TTabbedForm> ShownForm(LayoutVariant variant) {
  auto form = std::make_unique<TTabbedForm>(variant);
  form->show();
  form->activateWindow();
  const bool active = QTest::qWaitForWindowActive(form.get());
  EXPECT_TRUE(active) << "the window did not become active";
  QApplication::processEvents();
  return form;
}

// Makes `index` the current page and lets its layout settle.
inline void ShowPage(TTabbedForm& form, int index) {
  form.TabControl1->setCurrentIndex(index);
  QApplication::processEvents();
}

// The widget of that objectName in `root`, or `root` itself.
template <typename T = QWidget>
T* Named(QWidget* root, const char* name) {
  if (root->objectName() == QLatin1String(name)) return qobject_cast<T*>(root);
  return root->findChild<T*>(QLatin1String(name));
}

}  // namespace zentrovia::test_support
