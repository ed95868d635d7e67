/*
 * Implements a numeric spin edit: an edit control with an owner-drawn button on its right edge
 * that steps one chosen digit of the value up or down, plus free helpers for list texts, repeat
 * timing and digit positions. The value lives in m_value and is shown as text padded so that the
 * spun digit has a column; the caret marks that digit, and moving the caret while editing picks
 * another. The modes editing, spinning and sliding change through SetMode, which leaves the old
 * mode before entering the new one. Spinning starts from the arrow keys or the button and repeats
 * on the edit's timers; dragging the pointer off the button opens a popup slider over the whole
 * range. ChangeValue lets the edit's parent veto a change through a delta notification, and spin
 * start and end reach the registered listeners.
 */
#include "ui/SpinEdit.h"

#include "general_tools/Rounding.h"
#include "general_tools/StringFunctions.h"
#include "platform/system/IniProfileStore.h"
#include "platform/system/StoredFile.h"
#include "platform/window/Application.h"
#include "platform/window/Cursor.h"
#include "platform/window/DialogTemplate.h"
#include "platform/window/DrawContext.h"
#include "ui/ResourcePictures.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace UL {

namespace {

constexpr int kBitmapNormal = 26628;
constexpr int kBitmapUp = 26627;
constexpr int kBitmapDown = 26626;
constexpr int kBitmapDisabled = 26625;
// Floor for the repeat interval, however large the speed factor gets.
constexpr int kMinimumRepeatMs = 10;
// Cap on the decimals of a real value; Setup clamps the precision to it.
constexpr int kMaxPrecision = 64;

// The button pictures, drawn once per process.
const platform::Image& ButtonBitmap(int id) {
    // Function-local statics: all four pictures are loaded on the first call, whatever id it asks
    // for.
    static const platform::Image normal = LoadBitmapResource(kBitmapNormal);
    static const platform::Image up = LoadBitmapResource(kBitmapUp);
    static const platform::Image down = LoadBitmapResource(kBitmapDown);
    static const platform::Image disabled = LoadBitmapResource(kBitmapDisabled);
    switch (id) {
        case kBitmapUp:
            return up;
        case kBitmapDown:
            return down;
        case kBitmapDisabled:
            return disabled;
        // Any id that is not one of the three others, kBitmapNormal included, gets the normal
        // picture.
        default:
            return normal;
    }
}

struct SpeedFactor {
    // A negative value marks the factor as unread; SpinSpeedFactor reads the file and caches the
    // result here.
    double value = -1.0;  // not read yet
};
SpeedFactor& ProcessSpeedFactor() {
    static SpeedFactor factor;
    return factor;
}

bool ParseNumber(const std::string& text, double& value) { return GT::TryParseDouble(text, value); }

// Where the point is, or the end of the text without its trailing blanks.
int PointIndex(const std::string& text) {
    const size_t point = text.find('.');
    if (point != std::string::npos) return int(point);
    size_t end = text.size();
    while (end > 0 && text[end - 1] == ' ') --end;
    return int(end);
}

// Maps a digit position to a character index around the point, where 0 is the units and negatives
// are decimals. For "12.34" the point is at 2, so position 0 gives index 1 ('2'), position 1 gives
// 0 ('1') and position -1 gives 3 ('3').
int DigitIndex(int point, int digitPosition) {
    return digitPosition >= 0 ? point - digitPosition - 1 : point - digitPosition;
}

}  // namespace

// --- Texts of a list

bool CompareValueText(const std::string& a, const std::string& b) {
    // Both texts are lowercased, so case never decides the order.
    const std::string la = GT::ToLower(a), lb = GT::ToLower(b);
    double na = 0, nb = 0;
    const bool numberA = ParseNumber(la, na), numberB = ParseNumber(lb, nb);
    // Two numbers compare by value, so "9" sorts before "10", unlike a text comparison.
    if (numberA && numberB) return na < nb;
    // When exactly one parses, the number sorts first, so every number comes before every word.
    if (numberA != numberB) return numberA;
    return la < lb;
}

double ValueTextDistance(const std::string& a, const std::string& b) {
    const std::string la = GT::ToLower(a), lb = GT::ToLower(b);
    double na = 0, nb = 0;
    // Two numbers are as far apart as their difference: "4" and "10" are 6 apart.
    if (ParseNumber(la, na) && ParseNumber(lb, nb)) return std::fabs(na - nb);
    double distance = 0;
    const size_t length = std::max(la.size(), lb.size());
    for (size_t i = 0; i < length; ++i) {
        if (i >= la.size() || i >= lb.size()) {
            distance += 1;
        } else if (la[i] != lb[i]) {
            // A differing character costs its code difference plus one, and each character beyond
            // the shorter text costs 1. "abc" against "abd" is 1 + 1 = 2; "ab" against "abc" is 1.
            distance += std::abs(int(static_cast<unsigned char>(la[i])) - int(static_cast<unsigned char>(lb[i]))) + 1;
        }
    }
    return distance;
}

int FindNearestValue(const std::string& text, const std::vector<std::string>& list) {
    // An empty list answers index 0, which callers must not read from the list.
    if (list.empty()) return 0;
    std::vector<int> order(list.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts indices, not texts, so the answer is still an index into the caller's list, and
    // stable_sort keeps equal texts in list order.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return CompareValueText(list[size_t(a)], list[size_t(b)]); });
    const auto found = std::lower_bound(order.begin(), order.end(), text, [&](int entry, const std::string& t) {
        return CompareValueText(list[size_t(entry)], t);
    });
    // Text before every entry takes the smallest, and text after every entry takes the largest.
    if (found == order.begin()) return *found;
    if (found == order.end()) return order.back();
    const int before = *(found - 1);
    // Between two neighbours the nearer one wins, and a tie goes to the lower. With {"1","5","10"}
    // and "4", lower_bound lands on "5"; "1" is 3 away and "5" is 1 away, so index 1 is returned.
    return ValueTextDistance(list[size_t(before)], text) <= ValueTextDistance(list[size_t(*found)], text) ? before
                                                                                                          : *found;
}

// --- Timing

int CSpinTiming::RepeatMs() const {
    // A factor of zero or less counts as 1. With a 400 ms interval and factor 2 the repeat is 200
    // ms, and no factor brings it below kMinimumRepeatMs.
    const double factor = speedFactor > 0 ? speedFactor : 1.0;
    return std::max(int(repeatIntervalMs / factor), kMinimumRepeatMs);
}

CSpinTiming ComputeSpinTiming(int delaySetting, int speedSetting, double speedFactor) {
    CSpinTiming timing;
    // The keyboard delay setting 0..3 maps linearly onto 250..1000 ms; setting 1 gives 500 ms.
    timing.initialDelayMs = int(double(std::clamp(delaySetting, 0, 3)) / 3.0 * 750.0 + 250.0);
    // The speed setting 0..31 maps onto 2.5..30 repeats per second, turned into milliseconds: 0
    // gives 400 ms and 31 gives 1000 / 30, about 33 ms.
    timing.repeatIntervalMs = 1000.0 / (double(std::clamp(speedSetting, 0, 31)) / 31.0 * 27.5 + 2.5);
    timing.speedFactor = speedFactor > 0 ? speedFactor : 1.0;
    return timing;
}

double ReadSpinSpeedFactor(const std::string& path) {
    // The file holds one number; anything larger, or not a regular file, is not ours.
    constexpr size_t kMaxSpeedFileBytes = 4096;
    std::string text;
    // Any state other than a successful read (missing, too large, unreadable) falls back to the
    // neutral factor 1.
    if (platform::ReadStoredFile(path, kMaxSpeedFileBytes, text) != platform::StoredFileState::Read) return 1.0;
    // Only the first line counts; a value that is zero, negative, infinite or not a number also
    // gives 1.
    const double value = GT::ParseDouble(text.substr(0, text.find('\n')));
    return value > 0 && std::isfinite(value) ? value : 1.0;
}

// The file SpinEdit.ini in the program's folder under the configuration home.
std::string SpinSpeedFactorPath() { return platform::ConfigHome() + "/Corvane/SpinEdit.ini"; }

double SpinSpeedFactor() {
    SpeedFactor& factor = ProcessSpeedFactor();
    // Read at most once per process until ResetSpinSpeedFactor marks the cache as unread again.
    if (factor.value < 0) factor.value = ReadSpinSpeedFactor(SpinSpeedFactorPath());
    return factor.value;
}

// The next SpinSpeedFactor call, such as a new CSpinEdit's constructor, reads the file again;
// edits already built keep their timing.
void ResetSpinSpeedFactor() { ProcessSpeedFactor().value = -1.0; }

int DigitPositionFromStep(double step) {
    // Steps that are zero, negative, infinite or not a number select the units digit.
    if (!std::isfinite(step) || step <= 0) return 0;
    // The nearest power of ten: 0.01 gives -2 and 50 gives 2 (log10 is about 1.7), clamped to
    // ±kMaxDigitPosition.
    return GT::RoundAndClamp<int>(std::log10(step), -CSpinEdit::kMaxDigitPosition, CSpinEdit::kMaxDigitPosition);
}

// A decimal position asks for that many decimals (-2 gives 2); positions at or above the units
// need none.
int PrecisionFromDigitPosition(int digitPosition) { return digitPosition < 0 ? -digitPosition : 0; }

// --- The slider's window: the keys posted to it come back to the spin edit.

class CSpinEdit::CSliderWindow : public platform::Window {
public:
    // A popup owned by the edit control, so it stands on the screen outside the form.
    CSliderWindow(CSpinEdit& spin, platform::Control& host)
        : platform::Window(platform::WindowKind::Popup, host), m_spin(spin) {}

protected:
    bool OnKey(const platform::KeyInput& key) override {
        // Every key is swallowed, and presses go to OnSliderKey, where Enter or Escape ends
        // sliding. OnSliderNotify posts Enter here to close the slider after a drag.
        if (key.action == platform::KeyAction::Down) m_spin.OnSliderKey(key.code);
        return true;
    }

private:
    CSpinEdit& m_spin;
};

// --- The spin edit

platform::Window* CSpinEdit::GetSliderWindow() const { return m_sliderWindow.get(); }

// Repeat timing comes from the system's keyboard delay and speed settings, scaled by the
// per-process speed factor.
CSpinEdit::CSpinEdit() : m_pictureId(kBitmapNormal) {
    m_timing = ComputeSpinTiming(platform::KeyboardDelaySetting(), platform::KeyboardSpeedSetting(), SpinSpeedFactor());
}

CSpinEdit::CSpinEdit(int numberKind, int formatKind, int digitPosition, double minimum, double maximum, int precision,
                     int formatFlags, const std::vector<std::string>* list)
    : CSpinEdit() {
    Setup(numberKind, formatKind, digitPosition, minimum, maximum, precision, formatFlags, list);
}

CSpinEdit::~CSpinEdit() {
    // Closes the slider and stops both timers first, so no slider event or timer tick reaches this
    // object while it is destroyed.
    CloseSlider();
    if (m_control != nullptr) {
        m_control->StopTimer(kTimerDelay);
        m_control->StopTimer(kTimerRepeat);
    }
    if (m_button != nullptr) {
        // Detaching the hooks and clearing m_button before destroying the button keeps that
        // destruction from being reported back through OnControlDestroyed.
        m_button->SetHooks(nullptr);
        platform::PushButton* button = m_button;
        m_button = nullptr;
        button->Parent().DestroyControl(*button);
    }
}

void CSpinEdit::Setup(int numberKind, int formatKind, int digitPosition, double minimum, double maximum, int precision,
                      int formatFlags, const std::vector<std::string>* list) {
    m_numberKind = numberKind;
    m_formatKind = formatKind;
    // A reversed range is accepted and put in order, so m_minimum <= m_maximum holds from here on.
    m_minimum = std::min(minimum, maximum);
    m_maximum = std::max(minimum, maximum);
    // Only real values keep decimals; integer and list kinds have precision 0.
    m_precision = numberKind == kKindReal ? std::clamp(precision, 0, kMaxPrecision) : 0;
    m_formatFlags = formatFlags;
    m_list = list;
    SetDigitPosition(digitPosition);
}

void CSpinEdit::SetDigitPosition(int position) {
    m_digitPosition = std::clamp(position, -kMaxDigitPosition, kMaxDigitPosition);
}

bool CSpinEdit::Create(uint32_t style, const CRect& rect, CParentRef parent, int id) {
    // Creates the edit with the stored text, then sets it up as an attached edit would be; the
    // result is true whatever happens.
    MakeControl<platform::Edit>(rect, parent, id, m_windowText, style);
    PreSubclassWindow();
    return true;
}

bool CSpinEdit::IsRightKind(const platform::Control& control) const {
    return dynamic_cast<const platform::Edit*>(&control) != nullptr;
}

void CSpinEdit::PreSubclassWindow() {
    // Read-only and enabled states are taken from the edit, so the button picture matches a
    // control made from a dialog template.
    m_readOnly = GetEdit()->IsReadOnly();
    m_enabled = GetEdit()->IsEnabled();
    MakeButton();
    m_windowText = GetEdit()->Text();
    // The value is parsed from the edit's current text, so text set before the control existed
    // becomes the value.
    m_value = ParseText(m_windowText);
    ShowCaret();
}

void CSpinEdit::MakeButton() {
    // Makes at most one button per spin edit.
    if (m_button != nullptr) return;
    platform::Window& window = m_control->Parent();
    // The button is a sibling of the edit on the same parent window, placed inside the edit's
    // area.
    m_button = &window.AddControl<platform::PushButton>(kButtonId, std::string(), platform::ButtonStyle::OwnerDrawn);
    m_button->PlaceInside(*m_control);
    // Not focusable, so clicking it leaves the focus, and with it the caret and selection, in the
    // edit.
    m_button->SetFocusable(false);
    m_button->SetHooks(this);
    // Widens the right margin by the button's width so the text never runs under the button.
    GetEdit()->SetMargins(GetEdit()->LeftMargin(), GetEdit()->RightMargin() + platform::VerticalScrollBarWidth());
    PlaceButton();
    UpdateButtonPicture();
}

void CSpinEdit::PlaceButton() {
    if (m_button == nullptr || m_control == nullptr) return;
    const CRect edit = m_control->GetRect();
    const int width = platform::VerticalScrollBarWidth();
    // Coordinates relative to the edit: the rightmost scroll-bar width at full height.
    // OnControlResized calls this again on each resize.
    m_button->SetRect(CRect{edit.Width() - width, 0, edit.Width(), edit.Height()});
}

void CSpinEdit::UpdateButtonPicture() {
    // A disabled or read-only edit shows the disabled picture; while spinning the picture shows
    // the direction.
    if (!m_enabled || m_readOnly)
        m_pictureId = kBitmapDisabled;
    else if (m_mode == kModeSpinning)
        m_pictureId = m_up ? kBitmapUp : kBitmapDown;
    else
        m_pictureId = kBitmapNormal;
    if (m_button != nullptr) {
        // The button takes clicks only while the edit is enabled and writable, matching the
        // picture.
        m_button->Enable(m_enabled && !m_readOnly);
        m_button->Invalidate();
    }
}

void CSpinEdit::EnableWindow(bool enabled) {
    m_enabled = enabled;
    if (m_control != nullptr) m_control->Enable(enabled);
    UpdateButtonPicture();
}

void CSpinEdit::SetReadOnly(bool readOnly) {
    m_readOnly = readOnly;
    if (m_control != nullptr) GetEdit()->SetReadOnly(readOnly);
    UpdateButtonPicture();
}

// --- Values and texts

std::string CSpinEdit::FormatValue(double value) const {
    switch (m_numberKind) {
        case kKindInteger:
            // Integers are rounded before formatting in the kind given by m_formatKind.
            return GT::IntToString(GT::RoundToInt(value), m_formatKind);
        case kKindReal:
            return GT::DoubleToString(value, m_formatKind, m_precision, m_formatFlags);
        case kKindList: {
            if (m_list == nullptr || m_list->empty()) return std::string();
            // The value is a list index, rounded and clamped into the list; an empty or missing
            // list shows no text.
            const int index = std::clamp(GT::RoundToInt(value), 0, int(m_list->size()) - 1);
            return (*m_list)[size_t(index)];
        }
        default:
            return std::string();
    }
}

double CSpinEdit::ParseText(const std::string& text) const {
    // For a list, typed text selects the nearest entry's index, so any text gives a valid index.
    if (m_numberKind == kKindList) return m_list != nullptr ? double(FindNearestValue(text, *m_list)) : 0.0;
    const double value = GT::ParseDouble(text);
    // Integer kinds round what was typed, so "2.6" becomes 3.
    return m_numberKind == kKindReal ? value : GT::Round(value);
}

double CSpinEdit::ClampValue(double value) const {
    if (m_numberKind == kKindReal) return std::clamp(value, m_minimum, m_maximum);
    // Integer and list values are rounded and kept within the whole numbers of the range: [0.2,
    // 0.8] gives 1, and [1.5, 4.5] gives 2..4.
    const double low = std::ceil(m_minimum);
    const double high = std::max(std::floor(m_maximum), low);  // a range without a whole number keeps its start
    return std::clamp(GT::Round(value), low, high);
}

double CSpinEdit::Step(double value, bool up, bool page) const {
    // Format kind 0 steps in powers of ten, and any other kind in powers of sixteen.
    const double base = m_formatKind == 0 ? 10.0 : 16.0;
    // The step is one unit of the current digit, and a page step is one digit higher. Decimal at
    // position -1 steps 0.1; a page step moves 1.
    const double step = std::pow(base, double(m_digitPosition + (page ? 1 : 0)));
    return up ? value + step : value - step;
}

bool CSpinEdit::ChangeValue(double value) {
    if (m_control != nullptr) {
        // The parent sees the unclamped change: at 9.5 with maximum 10 and a step of 1, the delta
        // is 1 even though 10 is stored.
        CDeltaPos delta{m_value, value - m_value};
        // A nonzero answer from the parent vetoes the change; the value and text stay as they were
        // and the spin ends.
        if (m_control->SendNotify(kNotifyDeltaPos, &delta) != 0) return false;
    }
    m_value = ClampValue(value);
    ShowValue();
    return true;
}

void CSpinEdit::ShowValue() { ShowText(FormatValue(m_value)); }

void CSpinEdit::SetWindowText(const std::string& text) {
    m_value = ParseText(text);
    ShowText(text);
}

void CSpinEdit::ShowText(const std::string& text) {
    // Padding keeps a column for the digit being spun.
    std::string shown = text;
    // Pads with blanks so the spun digit has a column. "5" at position 2 becomes "   5", and "1.5"
    // at position -3 becomes "1.5  ".
    const int digit = DigitIndex(PointIndex(shown), m_digitPosition);
    if (digit < 0)
        shown.insert(0, size_t(1 - digit), ' ');
    else if (digit >= int(shown.size()))
        shown.append(size_t(digit - int(shown.size()) + 1), ' ');
    m_windowText = shown;
    // Before the control exists, or while it is being created, only m_windowText is kept.
    if (m_control == nullptr || IsCreating()) return;
    // Marks the text as ours, so the change notification does not parse it back over m_value.
    m_settingText = true;
    GetEdit()->SetText(shown);
    m_settingText = false;
    // While editing the user owns the caret; in the other modes it goes back onto the spun digit.
    if (m_mode != kModeEditing) ShowCaret();
}

int CSpinEdit::CaretIndexOfDigit(const std::string& text, int digitPosition) {
    const int digit = DigitIndex(PointIndex(text), digitPosition);
    // The caret goes right after the digit: in "12.34" position 0 puts it at 2, just before the
    // point.
    return std::clamp(digit + 1, 0, int(text.size()));
}

int CSpinEdit::DigitPositionOfCaret(const std::string& text, int& caret, bool integerKind) {
    const int point = PointIndex(text);
    // The digit is the character left of the caret.
    int i = caret - 1;
    if (i == point) {
        // Right after the point: the units digit before it.
        --caret;
        --i;
    }
    // In "12.34" a caret at 4 reads position -1 ('3'); a caret at 3 sits after the point, so it
    // moves to 2 and reads position 0.
    int position = i <= point ? point - i - 1 : point - i;
    // Integer kinds have no decimals, so a caret after the point selects the units.
    if (integerKind && position < 0) position = 0;
    return position;
}

int CSpinEdit::ValueToSliderPosition(double value, double minimum, double maximum, bool vertical) {
    const double low = std::min(minimum, maximum), high = std::max(minimum, maximum);
    // A range of one value, or one that is not a number, puts the thumb at 0.
    if (!(high > low)) return 0;
    // On a vertical slider the top means the maximum, so the share is measured from the top.
    const double share = vertical ? (high - value) / (high - low) : (value - low) / (high - low);
    return std::clamp(GT::RoundToInt(share * kSliderRange), 0, kSliderRange);
}

double CSpinEdit::SliderPositionToValue(int position, double minimum, double maximum, bool vertical) {
    const double low = std::min(minimum, maximum), high = std::max(minimum, maximum);
    // An empty range can only give its single value.
    if (!(high > low)) return low;
    const double share = double(std::clamp(position, 0, kSliderRange)) / kSliderRange;
    return vertical ? high - share * (high - low) : low + share * (high - low);
}

// --- Caret and digit position

void CSpinEdit::ShowCaret() {
    if (m_control == nullptr) return;
    // Puts the caret after the spun digit of the text the edit shows now.
    GetEdit()->SetCaretIndex(CaretIndexOfDigit(GetEdit()->Text(), m_digitPosition));
    m_control->Invalidate();
}

void CSpinEdit::TakeDigitPositionFromCaret() {
    if (m_control == nullptr) return;
    int caret = GetEdit()->CaretIndex();
    const int before = caret;
    SetDigitPosition(DigitPositionOfCaret(GetEdit()->Text(), caret, m_numberKind != kKindReal));
    // The caret moves only when DigitPositionOfCaret stepped it back from behind the point.
    if (caret != before) GetEdit()->SetCaretIndex(caret);
}

// --- Modes

void CSpinEdit::SetMode(int mode) {
    // Switching to the current mode does nothing, so neither leave nor enter steps run twice.
    if (mode == m_mode) return;
    const int old = m_mode;
    LeaveMode(old);
    m_mode = mode;
    EnterMode(mode);
}

void CSpinEdit::LeaveMode(int mode) {
    switch (mode) {
        case kModeEditing:
            // Leaving editing without the focus takes the focus back and shows the current digit.
            if (!m_control->HasFocus()) {
                m_control->SetFocus();
                ShowCaret();
            } else if (!GetEdit()->IsAllSelected()) {
                // The user placed the caret, so the spun digit follows it; a whole selection says
                // nothing about a digit and keeps the old one.
                TakeDigitPositionFromCaret();
            } else {
                ShowCaret();
            }
            break;
        case kModeSpinning:
            // Both timers stop, since a spin can end during the first delay or while repeating.
            m_control->StopTimer(kTimerDelay);
            m_control->StopTimer(kTimerRepeat);
            m_pictureId = kBitmapNormal;
            UpdateButtonPicture();
            // Goes through the edit's notification, which reaches the spin listeners through
            // OnControlNotify.
            m_control->Notify(kNotifySpinEnded);
            break;
        case kModeSliding:
            CloseSlider();
            break;
        default:
            break;
    }
}

void CSpinEdit::EnterMode(int mode) {
    switch (mode) {
        case kModeEditing:
            m_control->SetFocus();
            ShowCaret();
            // The digit is taken from where the caret stands once the focus is back.
            TakeDigitPositionFromCaret();
            break;
        case kModeSpinning:
            m_control->Notify(kNotifySpinStarted);
            // Each spin starts with single steps; a second arrow key or mouse button turns page
            // steps on.
            m_page = false;
            UpdateButtonPicture();
            // The first step comes at once. If it is vetoed, the spin falls back to editing, which
            // sends the spin-ended notification.
            if (!StepOnce()) {
                SetMode(kModeEditing);
                return;
            }
            // The repeat starts only after the initial keyboard delay; OnControlTimer then
            // switches to the repeat timer.
            m_control->StartTimer(kTimerDelay, m_timing.initialDelayMs);
            break;
        case kModeSliding:
            OpenSlider();
            break;
        default:
            break;
    }
}

bool CSpinEdit::StepOnce() { return ChangeValue(Step(m_value, m_up, m_page)); }

void CSpinEdit::FireSpin(bool started) {
    const CSpinEditEvent event(this);
    // A copy, so a listener may add or remove listeners during the calls.
    const std::vector<ISpinEditEventListener*> listeners = m_spinListeners;
    for (ISpinEditEventListener* listener : listeners) {
        if (started)
            listener->OnSpinStarted(event);
        else
            listener->OnSpinEnded(event);
    }
}

void CSpinEdit::OnControlTimer(platform::Control& control, int id) {
    if (&control != m_control || m_mode != kModeSpinning) return;
    // Dragging the pointer off the button during a mouse spin turns the spin into sliding.
    if (m_button != nullptr && m_button->HasMouseCapture() && !PointerOverButton()) {
        m_button->ReleaseMouse();
        SetMode(kModeSliding);
        return;
    }
    // Steps only while the edit has the focus; a vetoed step ends the spin.
    if (m_control->HasFocus() && !StepOnce()) {
        SetMode(kModeEditing);
        return;
    }
    // The delay fires once, and the repeat interval then takes over for as long as the spin lasts.
    if (id == kTimerDelay) {
        m_control->StopTimer(kTimerDelay);
        m_control->StartTimer(kTimerRepeat, m_timing.RepeatMs());
    }
}

bool CSpinEdit::PointerOverButton() const {
    if (m_button == nullptr) return false;
    const CRect r = m_button->ScreenRect();
    const platform::Point p = platform::MousePosition();
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// --- Input

bool CSpinEdit::OnControlKey(platform::Control& control, const platform::KeyInput& key) {
    if (&control == m_slider) {
        if (key.action == platform::KeyAction::Down) OnSliderKey(key.code);
        // Enter and Escape pressed in the slider are taken here, and they end sliding.
        return key.code == platform::kKeyEnter || key.code == platform::kKeyEscape;
    }
    if (&control != m_control) return false;
    const bool arrow = key.code == platform::kKeyUp || key.code == platform::kKeyDown;
    if (key.action == platform::KeyAction::Down) {
        if (arrow) {
            // An arrow starts a spin only on a fresh press in editing mode; auto-repeat is left to
            // the timers.
            if (m_mode == kModeEditing && !key.autoRepeat && !m_readOnly) {
                m_spinKey = key.code;
                m_up = key.code == platform::kKeyUp;
                SetMode(kModeSpinning);
            } else if (m_mode == kModeSpinning && m_spinKey != 0 && key.code != m_spinKey) {
                // The other arrow held during a keyboard spin switches to page steps until it is
                // released.
                m_page = true;
            }
            return true;
        }
        // In spinning and sliding modes every other key is swallowed, so typing cannot change the
        // text under the spin.
        if (m_mode != kModeEditing) return true;
        // Ctrl+End and Ctrl+Home jump to the maximum or minimum. This bypasses ChangeValue, so no
        // delta veto applies, but listeners still see a start and an end.
        if ((key.modifiers & platform::kModCtrl) && (key.code == platform::kKeyEnd || key.code == platform::kKeyHome)) {
            m_control->Notify(kNotifySpinStarted);
            m_value = ClampValue(key.code == platform::kKeyEnd ? m_maximum : m_minimum);
            ShowValue();
            if (m_control != nullptr) m_control->Notify(kNotifySpinEnded);
            return true;
        }
        return false;
    }
    // Releasing the arrow that started the spin ends it, and releasing the other arrow returns to
    // single steps.
    if (arrow && m_mode == kModeSpinning && m_spinKey != 0) {
        if (key.code == m_spinKey) {
            m_spinKey = 0;
            SetMode(kModeEditing);
        } else {
            m_page = false;
        }
        return true;
    }
    return m_mode != kModeEditing;
}

bool CSpinEdit::OnControlMouse(platform::Control& control, const platform::MouseInput& input) {
    if (&control == m_button) return OnButtonMouse(input);
    if (&control == m_slider) return OnSliderMouse(input);
    return false;
}

bool CSpinEdit::OnButtonMouse(const platform::MouseInput& input) {
    const bool right = input.button == platform::MouseButton::Right;
    const bool left = input.button == platform::MouseButton::Left;
    switch (input.action) {
        case platform::MouseAction::ButtonDown:
        case platform::MouseAction::DoubleClick: {
            if (!right && !left) return true;
            if (m_mode == kModeSpinning) {
                // During a mouse spin the other button switches to page steps; during a keyboard
                // spin clicks are ignored.
                if (m_spinKey == 0 && right != m_spinByRight) m_page = true;
                return true;
            }
            const bool otherHeld = right ? input.leftHeld : input.rightHeld;
            // No spin starts with both buttons held, while another mode is active, or on a
            // disabled or read-only edit.
            if (m_mode != kModeEditing || otherHeld || !m_enabled || m_readOnly) return true;
            m_spinKey = 0;
            m_spinByRight = right;
            // The right button spins up and the left spins down.
            m_up = right;
            // Capture keeps the release and the pointer's leaving reported to the button even off
            // its area.
            m_button->CaptureMouse();
            SetMode(kModeSpinning);
            return true;
        }
        case platform::MouseAction::ButtonUp: {
            if (m_mode == kModeSpinning && m_spinKey == 0) {
                // Releasing the spinning button, or both, ends the spin; releasing only the other
                // button ends page steps.
                const bool spinningReleased = right == m_spinByRight;
                const bool bothReleased = !input.leftHeld && !input.rightHeld;
                if (spinningReleased || bothReleased) {
                    m_button->ReleaseMouse();
                    SetMode(kModeEditing);
                } else {
                    m_page = false;
                }
            } else if (m_mode == kModeEditing && m_button->HasMouseCapture()) {
                // A capture left over after the spin already ended is released.
                m_button->ReleaseMouse();
            }
            return true;
        }
        case platform::MouseAction::Move:
            return true;
    }
    return true;
}

bool CSpinEdit::OnControlNotify(platform::Control& control, int code) {
    if (&control == m_slider) return OnSliderNotify(code);
    if (&control != m_control) return &control == m_button;  // the button tells its parent nothing
    switch (code) {
        case kNotifySpinStarted:
            FireSpin(true);
            return false;
        case kNotifySpinEnded:
            FireSpin(false);
            return false;
        case platform::kNotifyTextUpdated:
            // Outside editing the text changes through ShowText, and the caret is put back on the
            // spun digit.
            if (m_mode != kModeEditing && !m_settingText) ShowCaret();
            return false;
        case platform::kNotifyTextChanged: {
            // Only text typed by the user is parsed into m_value; text set by ShowText already
            // matches it.
            if (!m_settingText) {
                m_windowText = GetEdit()->Text();
                m_value = ParseText(m_windowText);
            }
            const CEditEvent event(this);
            const std::vector<IEditEventListener*> listeners = m_editListeners;
            for (IEditEventListener* listener : listeners) listener->OnEditChanged(event);
            return false;
        }
        case platform::kNotifyFocusLost: {
            // The focus going to the button or the slider is no loss.
            if (m_mode == kModeSliding) return true;
            // Keeps the selection as it was at focus loss, for whoever reads m_selStart and
            // m_selEnd.
            GetEdit()->GetSelection(m_selStart, m_selEnd);
            return false;
        }
        default:
            return false;
    }
}

bool CSpinEdit::OnControlPaint(platform::Control& control, platform::DrawContext& dc,
                               const platform::ItemState& state) {
    if (&control != m_button) return false;
    const CRect area{0, 0, control.GetRect().Width(), control.GetRect().Height()};
    // The face looks pressed while spinning and greyed when the button is disabled.
    dc.DrawButtonFace(area, m_mode == kModeSpinning, state.disabled);
    const platform::Image& bitmap = ButtonBitmap(m_pictureId);
    // The picture is centred in the button whatever the button's size.
    const platform::Point at{(area.Width() - bitmap.Width()) / 2, (area.Height() - bitmap.Height()) / 2};
    dc.CopyImage(bitmap, at, CRect{0, 0, bitmap.Width(), bitmap.Height()});
    return true;
}

void CSpinEdit::OnControlResized(platform::Control& control, platform::Size) {
    if (&control == m_control) PlaceButton();
}

void CSpinEdit::OnControlDestroyed(platform::Control& control) {
    if (&control == m_button) {
        m_button = nullptr;
        return;
    }
    if (&control == m_slider) {
        m_slider = nullptr;
        return;
    }
    // The edit itself is gone: the slider closes and the mode goes straight back to editing
    // without LeaveMode, which would touch the edit.
    CloseSlider();
    m_mode = kModeEditing;
    CControlBase::OnControlDestroyed(control);
}

// --- The slider

void CSpinEdit::OpenSlider() {
    CloseSlider();
    if (m_control == nullptr) return;
    const platform::Point mouse = platform::MousePosition();
    const CRect button = m_button != nullptr ? m_button->ScreenRect() : m_control->ScreenRect();
    const int dx = mouse.x - (button.left + button.right) / 2;
    const int dy = mouse.y - (button.top + button.bottom) / 2;
    // Leaving the button more sideways than up or down gives a vertical slider, and the reverse a
    // horizontal one.
    const bool vertical = std::abs(dx) > std::abs(dy);
    // Ten scroll-bar widths long and two scroll-bar heights thick; with a 17-pixel scroll bar the
    // slider is 170 pixels long.
    const int along = 10 * platform::VerticalScrollBarWidth();
    const int across = 2 * platform::HorizontalScrollBarHeight();
    const platform::Size size = vertical ? platform::Size{across, along} : platform::Size{along, across};

    m_sliderWindow = std::make_unique<CSliderWindow>(*this, *m_control);
    // The slider covers its whole popup window and maps the value range onto 0..kSliderRange.
    m_slider = &m_sliderWindow->AddControl<platform::Slider>(1, vertical);
    m_slider->SetHooks(this);
    m_slider->SetFocusable(false);
    m_slider->SetRange(0, kSliderRange);
    // Line and page sizes of 0 leave value changes to the thumb and to OnSliderNotify's steps.
    m_slider->SetLineSize(0);
    m_slider->SetPageSize(0);
    m_sliderWindow->SetGeometry(CRect{0, 0, size.width, size.height});
    m_slider->SetRect(CRect{0, 0, size.width, size.height});
    // The thumb is set from the current value before placement, so the placement can centre it
    // under the pointer.
    PlaceThumb();
    // The thumb's centre under the pointer, and the slider off the edit.
    const CRect thumb = m_slider->ThumbRect();
    // The thumb's centre in slider coordinates, used both for placement and for the pointer warp
    // below.
    const platform::Point centre{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
    CRect placed{mouse.x - centre.x, mouse.y - centre.y, mouse.x - centre.x + size.width,
                 mouse.y - centre.y + size.height};
    const CRect edit = m_control->ScreenRect();
    // A slider that would cover the edit moves off it. A horizontal slider goes below or above, by
    // which way the pointer left; a vertical one goes right or left.
    if (placed.Intersects(edit)) {
        int shiftX = 0, shiftY = 0;
        if (!vertical)
            shiftY = dy > 0 ? edit.bottom - placed.top : edit.top - placed.bottom;
        else
            shiftX = dx > 0 ? edit.right - placed.left : edit.left - placed.right;
        placed = CRect{placed.left + shiftX, placed.top + shiftY, placed.right + shiftX, placed.bottom + shiftY};
    }
    m_sliderWindow->SetGeometry(placed);
    m_sliderWindow->ShowWithoutActivating();
    const platform::Point thumbOnScreen = m_slider->ClientToScreen(centre);
    // The pointer is warped onto the thumb, which the shift above may have moved away.
    platform::SetMousePosition(thumbOnScreen);
    // No spin-started notification yet; OnSliderNotify sends it on the first change.
    m_sliderNotified = false;
    // The drag goes on with the thumb at once.
    platform::MouseInput press;
    press.action = platform::MouseAction::ButtonDown;
    press.button = platform::MouseButton::Left;
    press.point = centre;
    press.leftHeld = true;
    // A synthetic left press on the thumb, so the drag that left the button goes on as a thumb
    // drag.
    m_slider->SendMouse(press);
    // Capture keeps the drag going when the pointer leaves the small popup.
    m_slider->CaptureMouse();
}

void CSpinEdit::CloseSlider() {
    if (m_slider != nullptr) {
        // Releases capture and detaches the hooks before the window goes, so its destruction
        // reaches no handler of this object.
        m_slider->ReleaseMouse();
        m_slider->SetHooks(nullptr);
        m_slider = nullptr;
    }
    // Destroying the popup window destroys the slider inside it.
    m_sliderWindow.reset();
}

void CSpinEdit::PlaceThumb() {
    if (m_slider != nullptr) {
        m_slider->SetPosition(ValueToSliderPosition(m_value, m_minimum, m_maximum, m_slider->IsVertical()));
    }
}

bool CSpinEdit::OnSliderNotify(int code) {
    // Codes outside the scroll range, or notifications without an edit, are swallowed without
    // effect.
    if (code < platform::kNotifyScrollLineUp || code > platform::kNotifyScrollEnd || m_control == nullptr) return true;
    // Counts nested notifications, as a change may make the slider notify again inside this call.
    ++m_sliderDepth;
    const bool vertical = m_slider->IsVertical();
    // Notifications other than thumb position and end mean the value moves, so listeners learn of
    // the start once per drag.
    if (!m_sliderNotified && code != platform::kNotifyScrollThumbPosition && code != platform::kNotifyScrollEnd) {
        m_sliderNotified = true;
        m_control->Notify(kNotifySpinStarted);
    }
    double value = m_value;
    bool change = true;
    switch (code) {
        case platform::kNotifyScrollLineUp:
        case platform::kNotifyScrollPageUp:
            // Towards the top or the left: up increases on a vertical slider.
            value = Step(m_value, vertical, code == platform::kNotifyScrollPageUp);
            break;
        case platform::kNotifyScrollLineDown:
        case platform::kNotifyScrollPageDown:
            value = Step(m_value, !vertical, code == platform::kNotifyScrollPageDown);
            break;
        case platform::kNotifyScrollThumbTrack:
            // Dragging the thumb sets the value in proportion along the whole range.
            value = SliderPositionToValue(m_slider->Position(), m_minimum, m_maximum, vertical);
            break;
        case platform::kNotifyScrollTop:
            // The top of a vertical slider is the maximum, matching ValueToSliderPosition.
            value = vertical ? m_maximum : m_minimum;
            break;
        case platform::kNotifyScrollBottom:
            value = vertical ? m_minimum : m_maximum;
            break;
        case platform::kNotifyScrollEnd:
            change = false;
            if (m_sliderNotified) {
                m_sliderNotified = false;
                m_control->Notify(kNotifySpinEnded);
            }
            // At the outermost level the end of the drag posts Enter to the popup, which ends
            // sliding through OnSliderKey once this call has returned.
            if (m_sliderDepth == 1 && m_sliderWindow) m_sliderWindow->PostKeyDown(platform::kKeyEnter);
            break;
        default:
            change = false;
            break;
    }
    if (change) {
        ChangeValue(value);
        // After each change the thumb is placed again from the clamped value, so steps and vetoes
        // show on the slider.
        PlaceThumb();
    }
    --m_sliderDepth;
    return true;
}

bool CSpinEdit::OnSliderMouse(const platform::MouseInput& input) {
    // Moves and events without a button go to the slider's own handling.
    if (input.action == platform::MouseAction::Move || input.button == platform::MouseButton::None) return false;
    const bool down =
        input.action == platform::MouseAction::ButtonDown || input.action == platform::MouseAction::DoubleClick;
    // The button opposite to the one this event concerns.
    const bool otherHeld = input.button == platform::MouseButton::Right ? input.leftHeld : input.rightHeld;
    if (down && otherHeld) {
        // The second button while dragging: to 0, when the range holds it, with the pointer along.
        if (m_minimum <= 0 && 0 <= m_maximum) {
            // A second button during the drag sets 0 when the range holds 0, then the pointer
            // follows the thumb.
            ChangeValue(0);
            PlaceThumb();
            const CRect thumb = m_slider->ThumbRect();
            platform::SetMousePosition(m_slider->ClientToScreen(
                platform::Point{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2}));
        }
        return true;
    }
    // Left-button events go to the slider unchanged.
    if (input.button != platform::MouseButton::Right) return false;
    // The right button acts as the left.
    platform::MouseInput left = input;
    left.button = platform::MouseButton::Left;
    // Drops the right-button modifier and swaps the held flags, so the slider sees a left drag in
    // every respect.
    left.modifiers &= ~platform::kModRightButton;
    std::swap(left.leftHeld, left.rightHeld);
    m_slider->SendMouse(left);
    return true;
}

void CSpinEdit::OnSliderKey(int code) {
    // Enter and Escape both end sliding and keep the value set so far; other keys do nothing.
    if (code == platform::kKeyEnter || code == platform::kKeyEscape) SetMode(kModeEditing);
}

}  // namespace UL
