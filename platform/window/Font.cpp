/*
 * Converts between the program's FontSpec and Qt's QFont, measures fonts and text with
 * QFontMetrics, and runs a modal font chooser. ToQFont starts from the application font and
 * overrides only the fields that are set, while FromQFont reads every field back. Each measuring
 * call first starts the window system, so an application font and metrics exist. ChooseFont puts a
 * QFontDialog and an optional colour button into one dialog, and writes the font and colour back
 * only on acceptance.
 */
#include "platform/window/Font.h"

#include "platform/window/Application.h"
#include "platform/window/QtBridge.h"
#include "platform/window/Window.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace platform {

// An empty face or a non-positive pixel height keeps the application font's family or size.
QFont ToQFont(const FontSpec& described) {
    QFont font = QApplication::font();
    if (!described.face.empty()) font.setFamily(ToQString(described.face));
    if (described.pixelHeight > 0) font.setPixelSize(described.pixelHeight);
    // An unset weight (0 or less) becomes 400, and the result is clamped to 1..1000, so 1200 gives
    // 1000.
    font.setWeight(QFont::Weight(std::clamp(described.weight <= 0 ? 400 : described.weight, 1, 1000)));
    font.setItalic(described.italic);
    font.setUnderline(described.underline);
    font.setStrikeOut(described.strikeOut);
    return font;
}

FontSpec FromQFont(const QFont& font) {
    FontSpec described;
    described.face = FromQString(font.family());
    // A font sized in points has pixelSize() of -1, so the pixel height is then taken from
    // QFontInfo's resolved font.
    described.pixelHeight = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    described.weight = int(font.weight());
    described.italic = font.italic();
    described.underline = font.underline();
    described.strikeOut = font.strikeOut();
    return described;
}

FontSpec DefaultGuiFont() {
    StartWindowSystem();
    return FromQFont(QApplication::font());
}

FontMetrics MeasureFont(const FontSpec& font) {
    StartWindowSystem();
    const QFontMetrics fm(ToQFont(font));
    return FontMetrics{fm.height(), fm.ascent(), fm.averageCharWidth(), fm.maxWidth()};
}

Size MeasureText(const FontSpec& font, const std::string& utf8) {
    StartWindowSystem();
    const QSize size = QFontMetrics(ToQFont(font)).size(Qt::TextSingleLine, ToQString(utf8));
    return Size{size.width(), size.height()};
}

namespace {

// The 16x16 solid pixmap shows the current colour as the button's icon.
void ShowSwatch(QPushButton* button, const QColor& colour) {
    QPixmap swatch(16, 16);
    swatch.fill(colour);
    button->setIcon(QIcon(swatch));
}

}  // namespace

bool ChooseFont(Window* owner, FontSpec& font, Colour* colour) {
    if (!StartWindowSystem()) return false;
    // Parented to the owner's widget if it still exists, otherwise to the active window.
    OwnedDialog<QDialog> dialog(owner != nullptr && owner->Exists() ? owner->Widget() : QApplication::activeWindow());
    dialog->setWindowTitle(QStringLiteral("Font"));
    auto* fonts = new QFontDialog(dialog.get());
    fonts->setOptions(QFontDialog::DontUseNativeDialog | QFontDialog::NoButtons);
    // Qt::Widget makes the font dialog a plain child embedded in the layout, not a window of its
    // own.
    fonts->setWindowFlags(Qt::Widget);
    fonts->setCurrentFont(ToQFont(font));
    QColor chosen = colour != nullptr ? ToQColor(*colour) : QColor();
    auto* colourButton = new QPushButton(QStringLiteral("Colour..."), dialog.get());
    colourButton->setObjectName(QStringLiteral("colourButton"));
    colourButton->setVisible(colour != nullptr);
    ShowSwatch(colourButton, chosen);
    // The lambda updates `chosen` by reference; step 109 copies it out, so a cancelled picker
    // leaves it unchanged.
    QObject::connect(colourButton, &QPushButton::clicked, dialog.get(), [&] {
        OwnedDialog<QColorDialog> picker(chosen, dialog.get());
        picker->setWindowTitle(QStringLiteral("Colour"));
        picker->setOptions(QColorDialog::DontUseNativeDialog);
        if (picker->exec() != QDialog::Accepted || !picker || !picker->selectedColor().isValid()) return;
        chosen = picker->selectedColor();
        ShowSwatch(colourButton, chosen);
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog.get());
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog.get(), &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog.get(), &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addWidget(colourButton);
    row->addStretch();
    row->addWidget(buttons);
    auto* layout = new QVBoxLayout(dialog.get());
    layout->addWidget(fonts);
    layout->addLayout(row);
    if (dialog->exec() != QDialog::Accepted || !dialog) return false;
    // FromQFont knows no angle, so the caller's angle is kept across the replacement.
    const int angle = font.angleTenths;
    font = FromQFont(fonts->currentFont());
    font.angleTenths = angle;
    if (colour != nullptr) *colour = FromQColor(chosen);
    return true;
}

}  // namespace platform
