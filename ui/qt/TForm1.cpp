#include "ui/qt/TForm1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFont>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>

#include "ui/qt/DrelvanApplication.h"

// The window's icon is built into the library; a static library must ask for it by name.
static void LoadIconResource() { Q_INIT_RESOURCE(drelvan); }

namespace drelvan {

namespace {

QFont WindowFont() {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}

QFont LogFont() {
  QFont font(QStringLiteral("Courier"));
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  if (!QFontInfo(font).fixedPitch()) font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(11);
  // Hex digits need no shaping; skipping it makes each listed byte's edit of the view cheaper.
  font.setStyleStrategy(QFont::PreferNoShaping);
  return font;
}

}  // namespace

TForm1::TForm1(const FormPorts& ports, QWidget* parent)
    : QWidget(parent),
      OpenDialog1(new QFileDialog(this)),
      FlashHex(new QPushButton(QStringLiteral("Flash hex"), this)),
      Memo1(new QPlainTextEdit(this)),
      RadioButton1(new QRadioButton(QStringLiteral("COM1"), this)),
      RadioButton2(new QRadioButton(QStringLiteral("COM2"), this)),
      Erase(new QPushButton(QStringLiteral("Erase"), this)),
      FlashBin(new QPushButton(QStringLiteral("Flash bin"), this)),
      memoLines_(Memo1),
      inputHold_(new InputHold(this)),
      logic_(ports, *this) {
  BuildControls();
  logic_.FillInitialLog();
  ConnectControls();
  FormCreate(this);
}

TForm1::~TForm1() = default;

void TForm1::BuildControls() {
  setObjectName(QStringLiteral("Form1"));
  ShowCaption(WindowCaption);
  LoadIconResource();
  setWindowIcon(QIcon(QStringLiteral(":/drelvan.png")));
  setFont(WindowFont());
  QPalette face = palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);
  setAutoFillBackground(true);
  // 492 x 308 with a classic frame around it.
  resize(484, 270);
  move(205, 129);

  OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
  FlashHex->setObjectName(QStringLiteral("FlashHex"));
  Memo1->setObjectName(QStringLiteral("Memo1"));
  RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
  RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
  Erase->setObjectName(QStringLiteral("Erase"));
  FlashBin->setObjectName(QStringLiteral("FlashBin"));

  FlashHex->setGeometry(16, 232, 89, 25);
  Memo1->setGeometry(16, 16, 449, 209);
  // Taller than the original 9 px so that the captions can be read; places and widths kept.
  RadioButton1->setGeometry(336, 240, 73, 17);
  RadioButton2->setGeometry(392, 240, 57, 17);
  Erase->setGeometry(224, 232, 89, 25);
  FlashBin->setGeometry(120, 232, 89, 25);
  RadioButton2->raise();  // its area overlaps the end of COM1's; clicks there are COM2's

  for (QPushButton* button : {FlashHex, Erase, FlashBin}) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }

  Memo1->setFont(LogFont());
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setReadOnly(false);
  Memo1->setTabChangesFocus(true);
  Memo1->document()->setUndoRedoEnabled(false);  // a long listing would pile up undo steps

  RadioButton2->setChecked(true);  // before the handlers are connected: runs nothing
  setTabOrder(FlashHex, Memo1);
  setTabOrder(Memo1, RadioButton1);
  setTabOrder(RadioButton1, RadioButton2);
  setTabOrder(RadioButton2, Erase);
  setTabOrder(Erase, FlashBin);
}

void TForm1::ConnectControls() {
  // Only the checked radio button is a tab stop; the stop moves with the check.
  const auto moveTabStop = [this] {
    for (QRadioButton* radio : {RadioButton1, RadioButton2}) {
      radio->setFocusPolicy(radio->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
    }
  };
  moveTabStop();
  connect(RadioButton1, &QRadioButton::toggled, this, [this, moveTabStop](bool checked) {
    moveTabStop();
    if (checked) RadioButton1Click(RadioButton1);
  });
  connect(RadioButton2, &QRadioButton::toggled, this, [this, moveTabStop](bool checked) {
    moveTabStop();
    if (checked) RadioButton2Click(RadioButton2);
  });
  connect(FlashHex, &QPushButton::clicked, this, [this] { FlashHexClick(FlashHex); });
  connect(FlashBin, &QPushButton::clicked, this, [this] { FlashBinClick(FlashBin); });
  connect(Erase, &QPushButton::clicked, this, [this] { EraseClick(Erase); });
}

void TForm1::FormCreate(QObject*) { logic_.FormCreate(); }
// The logic runs a radio button's handler itself once the check has changed the mark.
void TForm1::RadioButton1Click(QObject*) { logic_.RadioButtonChecked(1); }
void TForm1::RadioButton2Click(QObject*) { logic_.RadioButtonChecked(2); }
void TForm1::EraseClick(QObject*) { logic_.EraseClick(); }
void TForm1::FlashHexClick(QObject*) { logic_.FlashHexClick(); }
void TForm1::FlashBinClick(QObject*) { logic_.FlashBinClick(); }

void TForm1::closeEvent(QCloseEvent* event) {
  if (logic_.CloseRequested()) {
    event->accept();
  } else {
    event->ignore();  // closed once the job has ended
  }
}

void TForm1::EndSession() {
  if (logic_.EndRequested()) {
    close();
    return;
  }
  // A job waiting for its file waits no longer: the dialog's answer is "cancelled".
  if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) modal->close();
}

void TForm1::ShowMark(int portNumber) {
  QRadioButton* radio = portNumber == 1 ? RadioButton1 : RadioButton2;
  if (radio->isChecked()) return;
  // The logic has set the mark already, so the toggle's forwarding finds nothing to do.
  radio->setChecked(true);
}

void TForm1::ReportError(const std::string& message) { DrelvanApplication::ReportError(message); }

std::optional<std::string> TForm1::AskForFile(const std::string& presetName) {
  OpenDialog1->selectFile(QString::fromStdString(presetName));
  const bool accepted = OpenDialog1->exec() == QDialog::Accepted;
  // A name typed with the completion list showing can leave that list up after the dialog has
  // gone, where it would swallow the next click: nothing of the dialog stays on the screen.
  while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  OpenDialog1->hide();
  if (!accepted) return std::nullopt;
  const QStringList files = OpenDialog1->selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.first().toStdString();
}

void TForm1::Post(std::function<void()> work) {
  QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void TForm1::ShowLogEnd() {
  QTextCursor end(Memo1->document());
  end.movePosition(QTextCursor::End);
  Memo1->setTextCursor(end);
  Memo1->ensureCursorVisible();
}

void TForm1::ShowCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }

void TForm1::BeginLogUpdate() { Memo1->setUpdatesEnabled(false); }
void TForm1::EndLogUpdate() { Memo1->setUpdatesEnabled(true); }

}  // namespace drelvan
