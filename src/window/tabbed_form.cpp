#include "tabbed_form.h"

#include <stdexcept>
#include <string>

#include <QLabel>
#include <QPushButton>

#include "param_edit.h"
#include "picture_view.h"
#include "tab_control.h"
#include "tool_bar.h"

namespace zentrovia {
namespace {

const QColor kFieldTextColor = QColor::fromRgba(0xFFFF0000u);
const QColor kCaretColor = QColor::fromRgba(0xFF40E0D0u);
constexpr int kFieldFontSize = 18;
constexpr int kCaretWidth = 3;

}  // namespace

TTabbedForm::TTabbedForm(QWidget* parent) : TTabbedForm(ClassifyMachine(), parent) {}

TTabbedForm::TTabbedForm(LayoutVariant variant, QWidget* parent)
    : QWidget(parent), variant_(variant) {
  LoadWindowDescription(this, variant);
  BindComponents();
  painter_ = std::make_unique<FractalPainter>(
      std::array<Picture*, kFractalKinds>{Image1, Image2, Image3}, pump_);
  FormCreate(this);
}

TTabbedForm::~TTabbedForm() { FormDestroy(this); }

template <typename T>
T* TTabbedForm::Bind(const char* name) {
  T* component = findChild<T*>(QLatin1String(name));
  if (!component)
    throw std::runtime_error(std::string("window description lacks component ") + name);
  return component;
}

void TTabbedForm::BindComponents() {
  HeaderToolBar = Bind<ToolBar>("HeaderToolBar");
  ToolBarLabel = Bind<QLabel>("ToolBarLabel");
  TabControl1 = Bind<TabControl>("TabControl1");
  TabItem1 = Bind<QWidget>("TabItem1");
  TabItem2 = Bind<QWidget>("TabItem2");
  TabItem3 = Bind<QWidget>("TabItem3");
  GestureManager1 = Bind<QObject>("GestureManager1");
  Button1 = Bind<QPushButton>("Button1");
  X1 = Bind<ParamEdit>("X1");
  Y0 = Bind<ParamEdit>("Y0");
  Y1 = Bind<ParamEdit>("Y1");
  adderEd = Bind<ParamEdit>("adderEd");
  infolabel = Bind<QLabel>("infolabel");
  Label1 = Bind<QLabel>("Label1");
  P = Bind<ParamEdit>("P");
  Q = Bind<ParamEdit>("Q");
  N = Bind<ParamEdit>("N");
  Jaddered = Bind<ParamEdit>("Jaddered");
  Button2 = Bind<QPushButton>("Button2");
  Image2 = Bind<PictureView>("Image2");
  Label2 = Bind<QLabel>("Label2");
  Pd = Bind<ParamEdit>("Pd");
  Qd = Bind<ParamEdit>("Qd");
  Daddered = Bind<ParamEdit>("Daddered");
  Button3 = Bind<QPushButton>("Button3");
  Image3 = Bind<PictureView>("Image3");
  X0 = Bind<ParamEdit>("X0");
  Image1 = Bind<PictureView>("Image1");
}

void TTabbedForm::FormCreate(QObject*) {
  TabControl1->setCurrentWidget(TabItem1);
  for (ParamEdit* edit : {X0, X1, Y0, Y1, adderEd, P, Q, N, Jaddered, Pd, Qd, Daddered})
    StyleEdit(*edit);
}

void TTabbedForm::FormDestroy(QObject*) {}

void TTabbedForm::StyleEdit(ParamEdit& edit) {
  // Size and style replace the field's own font; the family still comes
  // from the look.
  QFont font;
  font.setPixelSize(kFieldFontSize);
  font.setWeight(QFont::Bold);
  font.setStyle(QFont::StyleNormal);
  font.setStretch(QFont::Unstretched);
  font.setUnderline(false);
  font.setStrikeOut(false);
  edit.setFont(font);

  QPalette palette = edit.palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
    palette.setColor(group, QPalette::Text, kFieldTextColor);
  edit.setPalette(palette);

  edit.setAlignment(Qt::AlignTrailing | (edit.alignment() & Qt::AlignVertical_Mask));
  edit.setCaretColor(kCaretColor);
  edit.setCaretWidth(kCaretWidth);
}

}  // namespace zentrovia
