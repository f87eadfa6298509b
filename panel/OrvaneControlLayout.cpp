// The main window's look and layout: its own caption, border, font and size,
// the table of controls with the few settings it gives, the groups of option
// buttons, the tab order and the system colours of the boxes. The handlers
// are in OrvaneControl.cpp.
#include "panel/OrvaneControl.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <type_traits>
#include <utility>

#include "panel/CaptionButton.h"
#include "panel/FocusedWheel.h"
#include "panel/MoveButton.h"
#include "panel/Twips.h"
#include "panel/WindowStyle.h"

namespace orvane::panel {

namespace {

// "ＭＳ Ｐゴシック", the font of every control.
const QString kControlFamily = QStringLiteral("\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF");

// Marks the controls whose background this window keeps.
constexpr char kBackgroundSet[] = "orvaneBackground";

// The families that stand in for the control font where it is not installed, in the order they are tried: a
// Japanese UI font where there is one, then the system's GUI font.
QStringList ControlFamilyStandIns() {
#ifdef Q_OS_WIN
    // Windows has these only with its Japanese fonts, as it has the control font.
    QStringList families{QStringLiteral("Yu Gothic UI"), QStringLiteral("Meiryo UI"), QStringLiteral("MS UI Gothic")};
    // Without them, the one the program carries beside itself (ipagp.ttf,
    // with its licence): IPA's proportional Gothic, which has the control
    // font's metrics, as on Linux. The system's GUI font would be a Latin
    // one, and under Wine whatever family its alias happens to resolve to.
    const auto installed = [](const QString& family) { return QFontDatabase::hasFamily(family); };
    const QString carried = QCoreApplication::applicationDirPath() + QStringLiteral("/ipagp.ttf");
    if (std::none_of(families.begin(), families.end(), installed) && QFile::exists(carried)) {
        families.append(QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(carried)));
    }
#else
    // The same metrics as the control font (Debian: fonts-ipafont-gothic).
    QStringList families{QStringLiteral("IPAPGothic")};
#endif
    // The family the system's GUI font resolves to: on Windows its name may be
    // an alias ("MS Shell Dlg") that is no family of its own.
    const QString system = QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
    if (!system.isEmpty()) families.append(system);
    return families;
}

QFont ControlFont() {
    // A substitution the program was given already is left as it is.
    if (!QFontDatabase::hasFamily(kControlFamily) && QFont::substitutes(kControlFamily).isEmpty()) {
        QFont::insertSubstitutions(kControlFamily, ControlFamilyStandIns());
    }
    QFont font(kControlFamily);
    font.setPointSize(9);
    font.setWeight(QFont::Normal);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// The window's own font, which no control uses.
QFont WindowFont() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(8.25);
    font.setWeight(QFont::Normal);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// A control's place within its parent (the window or a frame), in twips.
struct Place {
    int left, top, width, height;
};

// Makes a control of the given kind with its caption at design: a button's
// caption, a frame's title, a label's text; a box starts empty and a list
// has entries instead. index: a move button's index, which it reports.
template <typename Kind>
Kind* Make(QWidget* parent, const QString& caption, int index) {
    if constexpr (std::is_same_v<Kind, MoveButton>) {
        return new MoveButton(index, caption, parent);
    } else if constexpr (std::is_same_v<Kind, QComboBox>) {
        return new QComboBox(parent);
    } else if constexpr (std::is_same_v<Kind, QLabel>) {
        // From the top left; a caption wider than its label wraps where the
        // label is tall enough (FitCaption).
        auto* label = new QLabel(caption, parent);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // A label lies beneath the controls it overlaps: the pixels it shares
        // with a list or a box are theirs to click. Letting the mouse through,
        // rather than lowering the label, leaves the drawing as it is.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        return label;
    } else {
        return new Kind(caption, parent);
    }
}

// A label's caption never changes: its font is fitted to the label once, in
// its place. The buttons fit theirs as they draw them (CaptionButton.h), as
// the move buttons' captions change with the driving method.
void FitCaption(QLabel& label) {
    const CaptionFit fit = CaptionFitted(label.font(), label.text(), label.contentsRect().size(), label);
    label.setFont(fit.font);
    label.setWordWrap(fit.wraps);
}

// Makes one row of the table of controls into a control of the member's kind, with the control font.
class ControlMaker {
public:
    explicit ControlMaker(QFont font) : font_(std::move(font)) {}

    template <typename Kind>
    void operator()(Kind*& member, QWidget* parent, const char* name, QStringView caption, Place place,
                    int index = 0) const {
        Kind* control = Make<Kind>(parent, caption.toString(), index);
        control->setObjectName(QLatin1String(name));
        control->setFont(font_);
        PlaceInTwips(*control, place.left, place.top, place.width, place.height);
        if constexpr (std::is_same_v<Kind, QLabel>) FitCaption(*control);
        member = control;
    }

private:
    QFont font_;
};

}  // namespace

void OrvaneControl::WindowDesign() {
    setObjectName(QStringLiteral("OrvaneControl"));
    setWindowTitle(QStringLiteral("Velmora Controller sample program"));
    setWindowFlags(FixedDialogBorder());
    // Closing this window ends the program. Qt acts on quit-on-close only for
    // windows without an owner, so programRuns_ does it; the attribute still
    // says what closing the window does.
    setAttribute(Qt::WA_QuitOnClose, true);
    setFont(WindowFont());
    FixSizeInTwips(*this, 6750, 4680);
}

void OrvaneControl::CreateControls() {
    const ControlMaker add(ControlFont());
    // The controls in the order the window holds them, in columns: member, parent, name, caption, twips.
    // clang-format off
    //  member           parent  name              caption                         left    top width height
    add(cmbAddress,      this,   "cmbAddress",     {},                             {1560,  600, 1455,  300});
    add(optAxis[5],      this,   "optAxis5",       u"W",                           {2640,  120,  495,  375});
    add(optAxis[4],      this,   "optAxis4",       u"V",                           {2160,  120,  495,  375});
    add(optAxis[3],      this,   "optAxis3",       u"U",                           {1680,  120,  495,  375});
    add(optAxis[2],      this,   "optAxis2",       u"Z",                           {1200,  120,  495,  375});
    add(optAxis[1],      this,   "optAxis1",       u"Y",                           { 720,  120,  495,  375});
    add(optAxis[0],      this,   "optAxis0",       u"X",                           { 240,  120,  495,  375});
    add(txtStatus,       this,   "txtStatus",      {},                             {4200, 2640, 2415,  375});
    add(txtPosition,     this,   "txtPosition",    {},                             {4080, 2040, 1095,  375});
    add(btnClose,        this,   "btnClose",       u"Close",                       {5280,  120, 1335,  375});
    add(btnSetPosition,  this,   "btnSetPosition", u"Position setting",            {5280, 2040, 1455,  375});
    add(btnMove[0],      this,   "btnMove0",       u">>>",                         {5400, 3360, 1215,  855}, 0);
    add(btnStop,         this,   "btnStop",        u"Stop",                        {4320, 3360, 1095,  855});
    add(btnMove[1],      this,   "btnMove1",       u"<<<",                         {3120, 3360, 1215,  855}, 1);
    add(Frame3,          this,   "Frame3",         u"Driving method setting",      { 120, 2880, 2895, 1695});
    add(cmbOrg,          Frame3, "cmbOrg",         {},                             {1320, 1200, 1455,  300});
    add(txtStep,         Frame3, "txtStep",        {},                             {1320,  600,  975,  390});
    add(optMoveStyle[2], Frame3, "optMoveStyle2",  u"Origin reversion",            { 120, 1200, 1215,  375});
    add(optMoveStyle[1], Frame3, "optMoveStyle1",  u"Step movement",               { 120,  600, 1215,  495});
    add(optMoveStyle[0], Frame3, "optMoveStyle0",  u"Continuous movement",         { 120,  240, 2655,  255});
    add(Label10,         Frame3, "Label10",        u"pulse",                       {2355,  720,  495,  255});
    // "stting" is the operator's text, kept word for word.
    add(Frame2,          this,   "Frame2",         u"Driving speed stting",        { 120,  960, 3015, 1815});
    add(txtSpeed,        Frame2, "txtSpeed",       {},                             {1440, 1200, 1095,  375});
    add(txtRate,         Frame2, "txtRate",        {},                             {1440,  720, 1095,  375});
    add(txtLSpeed,       Frame2, "txtLSpeed",      {},                             {1440,  240, 1095,  375});
    add(Label9,          Frame2, "Label9",         u"pps",                         {2640, 1320,  255,  255});
    add(Label8,          Frame2, "Label8",         u"pps",                         {2640,  480,  255,  255});
    // The labels' captions end in a fullwidth colon, and Label6's bracket opens
    // fullwidth and closes plain: kept word for word.
    // Driving speed（F)：
    add(Label6,          Frame2, "Label6",         u"Driving speed\uFF08F)\uFF1A", { 120, 1200, 1095,  495});
    // Acceleration(R)：
    add(Label5,          Frame2, "Label5",         u"Acceleration(R)\uFF1A",       { 120,  840, 1215,  255});
    // Initial speed(L)：
    add(Label4,          Frame2, "Label4",         u"Initial speed(L)\uFF1A",      { 120,  240,  855,  375});
    // GPIB Address：
    add(Label1,          this,   "Label1",         u"GPIB Address\uFF1A",          { 240,  720, 1455,  255});
    // Status：
    add(Label12,         this,   "Label12",        u"Status\uFF1A",                {3240, 2760,  975,  255});
    // Position：
    add(Label11,         this,   "Label11",        u"Position\uFF1A",              {3240, 2160,  975,  255});
    // clang-format on

    // The further settings of the table.
    struct BoxSettings {
        QLineEdit* box;
        Qt::Alignment alignment;
        bool readOnly;
    };
    for (const BoxSettings& s : {BoxSettings{txtStatus, Qt::AlignHCenter, true},
                                 {txtPosition, Qt::AlignRight, true},
                                 {txtStep, Qt::AlignRight, false},
                                 {txtSpeed, Qt::AlignRight, false},
                                 {txtRate, Qt::AlignRight, false},
                                 {txtLSpeed, Qt::AlignRight, false}}) {
        s.box->setAlignment(s.alignment | Qt::AlignVCenter);
        s.box->setReadOnly(s.readOnly);
    }
    for (QComboBox* list : {cmbAddress, cmbOrg}) {
        list->setEditable(false);
        FocusedWheel::Guard(*list);
    }
    for (int mode = 1; mode <= 12; ++mode) cmbOrg->addItem(QStringLiteral("ORG %1").arg(mode), mode);

    // The read-only boxes show the button face; the lists the window background,
    // until the driving method gives cmbOrg its own.
    BackgroundSet(txtStatus, QPalette::Button);
    BackgroundSet(txtPosition, QPalette::Button);
    BackgroundSet(cmbAddress, QPalette::Base);
    BackgroundSet(cmbOrg, QPalette::Base);

    // Off, with the interval 0, until a move starts it.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(0);

    // The axis buttons stay pressed while selected; X is selected at design,
    // no driving method is.
    axisGroup_ = new QButtonGroup(this);
    axisGroup_->setExclusive(true);
    for (int i = 0; i < 6; ++i) {
        optAxis[static_cast<std::size_t>(i)]->setCheckable(true);
        axisGroup_->addButton(optAxis[static_cast<std::size_t>(i)], i);
    }
    optAxis[0]->setChecked(true);
    moveStyleGroup_ = new QButtonGroup(this);
    moveStyleGroup_->setExclusive(true);
    for (int i = 0; i < 3; ++i) moveStyleGroup_->addButton(optMoveStyle[static_cast<std::size_t>(i)], i);

    // Labels and frames hold places in the tab order but never take the focus.
    QWidget* const order[] = {btnMove[1],      btnStop,         btnMove[0], btnSetPosition, btnClose,   optMoveStyle[0],
                              optMoveStyle[1], optMoveStyle[2], txtStep,    txtLSpeed,      txtRate,    txtSpeed,
                              cmbOrg,          txtPosition,     txtStatus,  optAxis[0],     optAxis[1], optAxis[2],
                              optAxis[3],      optAxis[4],      optAxis[5], cmbAddress};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void OrvaneControl::BackgroundSet(QWidget* control, QPalette::ColorRole role) {
    control->setBackgroundRole(role);
    control->setProperty(kBackgroundSet, true);
    BackgroundApply(control);
}

void OrvaneControl::BackgroundApply(QWidget* control) {
    // The system colour of the role, the same in every state: a disabled
    // box keeps the background it was given.
    const QBrush brush = QApplication::palette(control).brush(QPalette::Active, control->backgroundRole());
    QPalette palette = control->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setBrush(group, QPalette::Base, brush);
        // A list without typing is drawn as a button: its face is its background.
        if (qobject_cast<QComboBox*>(control)) palette.setBrush(group, QPalette::Button, brush);
    }
    control->setPalette(palette);
}

void OrvaneControl::changeEvent(QEvent* event) {
    // The system palette changed: the boxes take the new colours of their roles.
    if (event->type() == QEvent::PaletteChange) {
        for (QWidget* control : findChildren<QWidget*>()) {
            if (control->property(kBackgroundSet).toBool()) BackgroundApply(control);
        }
    }
    QWidget::changeEvent(event);
}

}  // namespace orvane::panel
