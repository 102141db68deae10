#include "ui/qt/TForm1.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFont>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "jobs/EraseJob.h"
#include "jobs/FlashJobs.h"
#include "port/PortMode.h"
#include "ui/qt/DialogChooser.h"
#include "ui/qt/DrelvanApplication.h"
#include "ui/qt/LogRepainter.h"

namespace drelvan {

namespace {

constexpr int InitialEmptyLines = 147;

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

TForm1::TForm1(SerialLines& lines, QWidget* parent)
    : QWidget(parent),
      OpenDialog1(new QFileDialog(this)),
      FlashHex(new QPushButton(QStringLiteral("Flash hex"), this)),
      Memo1(new QPlainTextEdit(this)),
      RadioButton1(new QRadioButton(QStringLiteral("COM1"), this)),
      RadioButton2(new QRadioButton(QStringLiteral("COM2"), this)),
      Erase(new QPushButton(QStringLiteral("Erase"), this)),
      FlashBin(new QPushButton(QStringLiteral("Flash bin"), this)),
      lines_(lines),
      memoLines_(Memo1),
      log_(memoLines_),
      dialogChooser_(std::make_unique<DialogChooser>(OpenDialog1)),
      chooser_(dialogChooser_.get()),
      repainter_(std::make_unique<LogRepainter>(Memo1)) {
  BuildControls();
  FillInitialLog();
  FormCreate(this);
}

TForm1::~TForm1() = default;

void TForm1::BuildControls() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Ombrix Drelvan"));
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

  // Only the checked radio button is a tab stop; the stop moves with the check.
  const auto moveTabStop = [this] {
    for (QRadioButton* radio : {RadioButton1, RadioButton2}) {
      radio->setFocusPolicy(radio->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
    }
  };
  moveTabStop();
  // A radio handler runs when its button changes from unchecked to checked, and only then.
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

void TForm1::FillInitialLog() {
  log_.ClearLog();
  log_.AddLine("Download ...");
  for (int i = 0; i < InitialEmptyLines; ++i) log_.AddLine("");
}

void TForm1::FormCreate(QObject*) {
  if (!lines_.OpenPort(ModeString(2))) {
    RadioButton1->setChecked(true);  // runs RadioButton1Click to its end
    lines_.OpenPort(ModeString(1));
  }
  lines_.ClosePort();
  lines_.StartTimer();
}

void TForm1::SelectPort(int number) {
  PortNumber = number;
  if (lines_.OpenPort(ModeString(number))) {
    log_.ReplaceLine(1, ComName(number) + " geöffnet");
  } else {
    PortNumber = number == 1 ? 2 : 1;  // the other port, unprobed; the mark stays
    log_.ReplaceLine(1, ComName(number) + " nicht bereit");
  }
  lines_.ClosePort();
}

void TForm1::RadioButton1Click(QObject*) { SelectPort(1); }
void TForm1::RadioButton2Click(QObject*) { SelectPort(2); }

void TForm1::RunJob(const std::function<void()>& job) {
  if (jobRunning_) return;
  jobRunning_ = true;
  try {
    job();
  } catch (const std::exception& error) {
    jobRunning_ = false;  // over: a close asked for while the report shows may go ahead
    DrelvanApplication::ReportError(error.what());
  }
  jobRunning_ = false;
  if (closeAsked_) QTimer::singleShot(0, this, &QWidget::close);
}

void TForm1::EraseClick(QObject*) {
  RunJob([this] { RunEraseJob(lines_, PortChoice(PortNumber)); });
}

void TForm1::FlashHexClick(QObject*) {
  RunJob([this] {
    if (!RunFlashHexJob(lines_, PortChoice(PortNumber), log_, *chooser_, repainter_.get()).cancelled) {
      repainter_->ShowEnd();
    }
  });
}

void TForm1::FlashBinClick(QObject*) {
  RunJob([this] {
    if (!RunFlashBinJob(lines_, PortChoice(PortNumber), log_, *chooser_, repainter_.get()).cancelled) {
      repainter_->ShowEnd();
    }
  });
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (jobRunning_) {
    // The job holds the port and the chip is mid-write: close once it has ended.
    closeAsked_ = true;
    event->ignore();
    return;
  }
  event->accept();
}

}  // namespace drelvan
