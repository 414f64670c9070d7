/*
 * Builds the window from its description, finds each named component by objectName and wires the
 * few user events the program handles. A draw button gathers its page's field texts and hands them
 * to the painter, which pumps events between batches, so double-clicks, right-clicks and closing
 * can arrive while a draw runs. Double-clicks and closing stop draws through the shared
 * DrawParams.abortDraw flag, and right-clicks restore preset texts from the page table. The
 * constructor's steps depend on each other and run in a fixed order: description, binding,
 * painter, events, creation handler.
 */
#include "tabbed_form.h"

#include <stdexcept>
#include <string>

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

#include "param_edit.h"
#include "picture_view.h"
#include "reference/draw_commands.h"
#include "reference/draw_params.h"
#include "tab_control.h"
#include "tool_bar.h"

namespace zentrovia {
namespace {

// Text and caret colours that StyleEdit gives every parameter field; the font size and caret width
// are in pixels.
const QColor kFieldTextColor = QColor::fromRgba(0xFFFF0000u);
const QColor kCaretColor = QColor::fromRgba(0xFF40E0D0u);
constexpr int kFieldFontSize = 18;
constexpr int kCaretWidth = 3;

// Copies the preset's UTF-16 units with an explicit length, so the text needs no terminator.
QString PresetText(const FieldSpec& field) {
  return QString::fromUtf16(field.presetText.data(),
                            static_cast<qsizetype>(field.presetText.size()));
}

}  // namespace

// Takes the layout variant that ClassifyMachine() picks for this machine and delegates to the
// other constructor.
TTabbedForm::TTabbedForm(QWidget* parent) : TTabbedForm(ClassifyMachine(), parent) {}

TTabbedForm::TTabbedForm(LayoutVariant variant, QWidget* parent)
    : QWidget(parent), variant_(variant) {
  // Creates the child widgets with their objectNames; every later step looks them up, so this must
  // come first.
  LoadWindowDescription(this, variant);
  BindComponents();
  // Comes after BindComponents, since it takes the three bound pictures.
  painter_ = std::make_unique<FractalPainter>(
      std::array<Picture*, kFractalKinds>{Image1, Image2, Image3}, pump_);
  BindEvents();
  // Runs last, once every component is bound and wired.
  FormCreate(this);
}

TTabbedForm::~TTabbedForm() { FormDestroy(this); }

template <typename T>
T* TTabbedForm::Bind(const char* name) {
  T* component = findChild<T*>(QLatin1String(name));
  // A missing name throws, so construction fails rather than leaving a null member behind.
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

  // The field names come from the page table, so pageFields_[kind] holds one edit per table field
  // in table order; ResetPage and EXMouseDown rely on this and index both with the same k.
  for (const PageSpec& page : Pages()) {
    auto& fields = pageFields_[static_cast<uint32_t>(page.kind)];
    for (const FieldSpec& field : page.fields)
      fields.push_back(Bind<ParamEdit>(std::string(field.name).c_str()));
  }
}

// The user events the program handles, and nothing else: the draw buttons'
// clicks, the pictures' double-clicks and presses, the fields' presses.
void TTabbedForm::BindEvents() {
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(Button2); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(Button3); });
  connect(Image1, &PictureView::dblClick, this, [this] { Image1DblClick(Image1); });
  connect(Image2, &PictureView::dblClick, this, [this] { Image2DblClick(Image2); });
  connect(Image3, &PictureView::dblClick, this, [this] { Image3DblClick(Image3); });
  // Each lambda captures its picture, so ImageMouseDown can tell which page was pressed.
  for (PictureView* image : {Image1, Image2, Image3}) {
    connect(image, &PictureView::mouseDown, this,
            [this, image](Qt::MouseButton button, Qt::KeyboardModifiers shift, QPointF at) {
              ImageMouseDown(image, button, shift, static_cast<float>(at.x()),
                             static_cast<float>(at.y()));
            });
  }
  // Every field of every page gets its own connection, with the field itself passed as Sender.
  for (const auto& fields : pageFields_)
    for (ParamEdit* field : fields) {
      connect(field, &ParamEdit::mouseDown, this,
              [this, field](Qt::MouseButton button, Qt::KeyboardModifiers shift, QPointF at) {
                EXMouseDown(field, button, shift, static_cast<float>(at.x()),
                            static_cast<float>(at.y()));
              });
    }
}

void TTabbedForm::Button1Click(QObject*) { RunDrawCommand(FractalKind::Mandelbrot); }
void TTabbedForm::Button2Click(QObject*) { RunDrawCommand(FractalKind::Julia); }
void TTabbedForm::Button3Click(QObject*) { RunDrawCommand(FractalKind::Dragon); }

void TTabbedForm::RunDrawCommand(FractalKind kind) {
  // Once closeEvent has run, no draw starts, even one requested by an event that a running draw
  // pumps.
  if (closing_) return;
  // The texts as they stand now; a reset during the draw changes the fields,
  // not what this draw stored.
  std::vector<QString> texts;
  // The views point into the strings held by texts, so they are built only after texts is
  // complete, and texts lives until the painter returns.
  std::vector<std::u16string_view> views;
  for (const ParamEdit* field : pageFields_[static_cast<uint32_t>(kind)]) texts.push_back(field->text());
  for (const QString& text : texts)
    views.emplace_back(reinterpret_cast<const char16_t*>(text.utf16()),
                       static_cast<std::size_t>(text.size()));
  // Returns when the draw has ended; the call may itself run nested inside another draw's event
  // pump.
  painter_->RunDrawCommand(kind, views);
}

// Sets the one shared stop flag that every running draw tests, whichever picture was clicked.
void TTabbedForm::Image1DblClick(QObject*) { DrawParams.abortDraw = true; }
void TTabbedForm::Image2DblClick(QObject*) { DrawParams.abortDraw = true; }
void TTabbedForm::Image3DblClick(QObject*) { DrawParams.abortDraw = true; }

void TTabbedForm::ImageMouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers,
                                 float, float) {
  // Only a right press resets; a right double-click sends two presses and resets the page twice.
  if (Button != Qt::RightButton) return;
  if (Sender == Image1) {
    ResetPage(FractalKind::Mandelbrot);
  } else if (Sender == Image2) {
    ResetPage(FractalKind::Julia);
  } else if (Sender == Image3) {
    ResetPage(FractalKind::Dragon);
  }
}

// Indexes edits by the position of each field in the table, which holds because BindComponents
// filled edits from the same fields in the same order.
void TTabbedForm::ResetPage(FractalKind kind) {
  const auto& fields = PageOf(kind).fields;
  const auto& edits = pageFields_[static_cast<uint32_t>(kind)];
  // setText goes through ParamEdit's own version, so each preset is cut at its first line break
  // and to maxLength().
  for (std::size_t k = 0; k < fields.size(); ++k) edits[k]->setText(PresetText(fields[k]));
}

void TTabbedForm::EXMouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers,
                              float, float) {
  if (Button != Qt::RightButton) return;
  // Searches every page for the pressed field and restores only that field's preset, stopping at
  // the first match.
  for (const PageSpec& page : Pages()) {
    const auto& edits = pageFields_[static_cast<uint32_t>(page.kind)];
    for (std::size_t k = 0; k < edits.size(); ++k) {
      if (edits[k] != Sender) continue;
      edits[k]->setText(PresetText(page.fields[k]));
      return;
    }
  }
}

void TTabbedForm::closeEvent(QCloseEvent* event) {
  // A draw only tests the stop request and its column count; without this a
  // closed window would go on computing, unseen, until every draw ended.
  closing_ = true;
  DrawParams.abortDraw = true;
  // QWidget's handler accepts the close; both flags stay set, so draws that are still pumping see
  // the stop.
  QWidget::closeEvent(event);
}

void TTabbedForm::FormCreate(QObject*) {
  TabControl1->setCurrentWidget(TabItem1);
  // The twelve fields are named here one by one, not taken from pageFields_.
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
  // Unstretched is the width from which ParamEdit narrows the glyphs, down to its 40 % floor, when
  // the text needs it.
  font.setStretch(QFont::Unstretched);
  font.setUnderline(false);
  font.setStrikeOut(false);
  edit.setFont(font);

  QPalette palette = edit.palette();
  // Only the Active and Inactive groups change, so a disabled field keeps the palette's disabled
  // text colour.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
    palette.setColor(group, QPalette::Text, kFieldTextColor);
  edit.setPalette(palette);

  // Keeps the vertical alignment bits and replaces the horizontal ones with trailing alignment,
  // which is right-aligned in a left-to-right layout.
  edit.setAlignment(Qt::AlignTrailing | (edit.alignment() & Qt::AlignVertical_Mask));
  edit.setCaretColor(kCaretColor);
  edit.setCaretWidth(kCaretWidth);
}

}  // namespace zentrovia
