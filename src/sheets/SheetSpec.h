#pragma once

#include "data/dates/DateCheck.h"
#include "data/store/Query.h"
#include "platform/Twips.h"

#include <QAnyStringView>
#include <QRgb>
#include <QSize>

#include <optional>
#include <span>

namespace Orvane {

// A sheet is data: one description per register window, read by the one Sheet
// class. Names are object names, texts are shown as written, sizes are twips.

enum class BoxKind {
    OneLine,             // a one-line box
    SeveralLines,        // a multi-line box a few lines high
    SeveralLinesOneHigh, // a multi-line box only one line high (scrolls)
};

enum class BoxWidth { Normal, Wide, Narrow };

// Where a sheet carries its background picture.
enum class Background {
    ImageBox,      // the image box `Image1`, 12000 x 9000 twips at the top-left, picture stretched
    WindowPicture, // the window's own picture, natural size from the top-left corner
};

// The pictures the sheets hold as designed, before the opener loads one.
enum class BuiltInPicture { None, Workshop, Calls };

enum class Align { Left, Centre, Right };

enum class NavPlace {
    BottomCentre,   // side by side in the bottom row, centred
    TopLeftSquares, // small squares side by side at the top left, below the title row
};

struct FontSpec {
    const char* family;
    double points;
    bool black = false; // the heavy face of "Arial Black"
};

// A label: its object name, text (nullptr: empty), font, colour and alignment.
// Every label of a sheet is bold and transparent.
struct LabelSpec {
    const char* name;
    const char* text;
    FontSpec font;
    QRgb colour;
    Align align = Align::Centre;
    // An opaque backing behind the text, for a dark colour that would be lost
    // on the dark background.
    std::optional<QRgb> backing = std::nullopt;
};

// A place in a row given in twelfths of the sheet's width, for the few boxes
// that do not simply follow each other from the left.
struct Place {
    int column = -1; // -1: after the previous box, sized by its width
    int span = 0;
};

// One bound box with its caption above it. The box takes its field's maximum
// length from the schema.
struct FieldSpec {
    int row;
    const char* captionLabel;
    const char* caption;
    const char* box;
    const char* field;
    BoxKind kind = BoxKind::OneLine;
    BoxWidth width = BoxWidth::Normal;
    Place place = {};
    std::optional<QRgb> captionColour = std::nullopt; // the sheet's caption colour unless given
};

// A label over the captions of a run of boxes of one row, naming no box.
struct HeadingSpec {
    const char* name;
    const char* text;
    const char* firstBox;
    const char* lastBox;
};

struct NavSpec {
    const char* first;
    const char* previous;
    const char* next;
    const char* last;
    NavPlace place = NavPlace::BottomCentre;
};

struct SheetSpec {
    const char* window;
    const char* caption;
    int innerWidth; // twips
    int innerHeight;
    bool maximized;

    const char* recordSource; // object name of the record source
    const char* table;
    // The query set and refreshed when the sheet is created; none keeps the
    // whole table, opened when the sheet is first shown.
    std::optional<Query> queryOnCreate;

    Background background;
    BuiltInPicture builtInPicture;
    // What shows where no picture is drawn: dark, so that the light captions read.
    QRgb windowColour;

    LabelSpec title;
    LabelSpec author; // bound to the table's author field, if it keeps one

    FontSpec captionFont;
    QRgb captionColour;
    std::span<const FieldSpec> fields;
    std::span<const HeadingSpec> headings;

    NavSpec nav;
    const char* close; // the "Fermer" button

    // Tab order; the first one has the focus when the sheet opens.
    std::span<const char* const> focusOrder;
    std::span<const DatePair> dates;

    QSize innerSize() const { return {px(innerWidth), px(innerHeight)}; }
    int rowCount() const;
    const FieldSpec* fieldByBox(QAnyStringView box) const;
};

// Every register's sheet is in the register list (sheets/Registers.h), which
// gives them their page numbers.
// The page number of a register sheet by its window's object name (its place in
// the register list), or -1.
int sheetPage(QAnyStringView window);
// The description of a register sheet by its window's object name, or nullptr.
const SheetSpec* findSheetSpec(QAnyStringView window);

// The image box `Image1` of the returns and loans sheets, in twips.
inline constexpr int kImageBoxWidth = 12000;
inline constexpr int kImageBoxHeight = 9000;

} // namespace Orvane
