/*
 * Draws every program picture and the window icon with wxWidgets drawing calls into memory
 * bitmaps, so no image files are read. DrawResourceBitmap clamps the requested size, selects a
 * fresh bitmap into a memory DC and draws according to the resource number. Three pictures come
 * from local helpers and the rest are drawn inline. It deselects the bitmap before returning it.
 * DrawProgramIcon does the same at a fixed 32 x 32 and copies the result into an icon. The colours
 * below are shared by all of them.
 */
#include <wx/dcmemory.h>

#include <algorithm>
#include <cmath>

#include "platform/wx/wx_host.h"

namespace {

// Gradients run between the first two colours, and kInk is the pen colour for outlines, lines and
// dashes.
const wxColour kDeepBlue(22, 55, 242);
const wxColour kLightBlue(22, 145, 242);
const wxColour kInk(55, 69, 166);

// The caller scales the point size from the bitmap size with a floor, so tiny bitmaps still get a
// legible title.
void Title(wxDC& dc, const wxString& text, int pointSize, const wxRect& area, const wxColour& colour)
{
    dc.SetFont(wxFontInfo(pointSize).Bold().Family(wxFONTFAMILY_SWISS));
    dc.SetTextForeground(colour);
    dc.DrawLabel(text, area, wxALIGN_CENTRE);
}

// A path diagram of a two-factor model: the picture beside the buttons.
void FactorDiagram(wxDC& dc, const wxSize& size)
{
    dc.GradientFillLinear(wxRect(size), wxColour(240, 244, 255), wxColour(205, 220, 250), wxSOUTH);
    const int items = 6;
    // The box and circle sizes scale with the width but have floors of 6 and 8 pixels.
    const int box = std::max(6, size.x / 10);
    const wxPoint factors[2] = {wxPoint(size.x * 3 / 10, size.y * 3 / 10), wxPoint(size.x * 7 / 10, size.y * 3 / 10)};
    const int radius = std::max(8, size.x / 9);
    dc.SetPen(wxPen(kInk, 1));
    // Lines are drawn before the circles and boxes so the filled shapes cover the line ends. Each
    // line runs from the bottom of a circle (f.y + radius) to the top of a box.
    for (int i = 0; i < items; ++i) {
        // Items sit at the centres of six equal columns. At a width of 120 that gives x = 10, 30,
        // 50, 70, 90, 110.
        const int x = size.x * (2 * i + 1) / (2 * items);
        const int y = size.y * 3 / 4;
        // The first three items (i < 3) hang from the left factor and the last three from the
        // right.
        const wxPoint& f = factors[i < items / 2 ? 0 : 1];
        dc.DrawLine(f.x, f.y + radius, x, y - box / 2);
    }
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    // An arc joins the tops of the two circles, pulled up to three radii above them at the
    // midpoint. The transparent brush keeps it unfilled.
    const wxPoint curve[3] = {wxPoint(factors[0].x, factors[0].y - radius),
                              wxPoint((factors[0].x + factors[1].x) / 2, factors[0].y - 3 * radius),
                              wxPoint(factors[1].x, factors[1].y - radius)};
    dc.DrawSpline(3, curve);
    dc.SetBrush(wxBrush(kLightBlue));
    for (const wxPoint& f : factors) dc.DrawCircle(f, radius);
    dc.SetBrush(wxBrush(*wxWHITE));
    for (int i = 0; i < items; ++i) {
        const int x = size.x * (2 * i + 1) / (2 * items);
        dc.DrawRectangle(x - box / 2, size.y * 3 / 4 - box / 2, box, box);
    }
    // The label font is half the radius, but at least 6 points.
    dc.SetFont(wxFontInfo(std::max(6, radius / 2)).Bold());
    dc.SetTextForeground(*wxWHITE);
    dc.DrawLabel("F1", wxRect(factors[0] - wxPoint(radius, radius), wxSize(2 * radius, 2 * radius)), wxALIGN_CENTRE);
    dc.DrawLabel("F2", wxRect(factors[1] - wxPoint(radius, radius), wxSize(2 * radius, 2 * radius)), wxALIGN_CENTRE);
}

// A sample split into two equivalent halves: the participants, alternately
// of either half, on both sides of a dividing line.
void SplitSample(wxDC& dc, const wxSize& size)
{
    dc.GradientFillLinear(wxRect(size), wxColour(240, 244, 255), wxColour(205, 220, 250), wxSOUTH);
    constexpr int kRows = 5, kColumns = 6;
    // The radius is a third of the smaller cell dimension. At 180 x 100 the cells are 30 x 20, so
    // the radius is min(10, 6) = 6, with a floor of 2.
    const int radius = std::max(2, std::min(size.x / (3 * kColumns), size.y / (3 * kRows)));
    dc.SetPen(wxPen(kInk, 1));
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            // The (r + c) parity alternates the two colours like a checkerboard, so each half of
            // the grid holds both colours.
            dc.SetBrush(wxBrush((r + c) % 2 == 0 ? kDeepBlue : kLightBlue));
            dc.DrawCircle(size.x * (2 * c + 1) / (2 * kColumns), size.y * (2 * r + 1) / (2 * kRows), radius);
        }
    dc.SetPen(wxPen(kInk, 2, wxPENSTYLE_SHORT_DASH));
    // With six columns the centre line falls between the third and fourth column, for example at x
    // = 90 when the columns are centred at 75 and 105. It is inset 2 pixels at top and bottom.
    dc.DrawLine(size.x / 2, 2, size.x / 2, size.y - 2);
}

// A target matrix: a few loadings specified (filled) among unspecified ones.
void TargetMatrix(wxDC& dc, const wxSize& size)
{
    dc.SetBackground(wxBrush(wxColour(240, 244, 255)));
    dc.Clear();
    constexpr int kRows = 6, kColumns = 3;
    // One spare cell in each direction leaves a margin. At 120 x 140 the cells are 30 x 20 and the
    // corner is (15, 10).
    const int width = size.x / (kColumns + 1), height = size.y / (kRows + 1);
    const wxPoint corner((size.x - kColumns * width) / 2, (size.y - kRows * height) / 2);
    dc.SetPen(wxPen(kInk, 1));
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            // Each row loads on its own column; the other cells are specified zeros.
            dc.SetBrush(wxBrush(r / 2 == c ? *wxWHITE : kLightBlue));
            // The extra pixel makes neighbouring cells overlap, so they share one-pixel borders
            // instead of drawing double lines.
            dc.DrawRectangle(corner.x + c * width, corner.y + r * height, width + 1, height + 1);
        }
}

}  // namespace

wxBitmap DrawResourceBitmap(int resource, const wxSize& requested)
{
    // A zero or negative request becomes 1 pixel, because a bitmap cannot be empty.
    const wxSize size(std::max(1, requested.x), std::max(1, requested.y));
    wxBitmap bitmap(size);
    wxMemoryDC dc(bitmap);
    const wxRect all(size);
    switch (resource) {
    case 142:  // beside the buttons of the main dialog
        FactorDiagram(dc, size);
        break;
    case 146:  // banner of the main dialog
        dc.GradientFillLinear(all, kDeepBlue, kLightBlue, wxEAST);
        // The title takes the top two thirds and the subtitle the lower half, so the two areas
        // overlap in the middle band.
        Title(dc, "KALDER", std::max(8, size.y / 3), wxRect(0, 0, size.x, size.y * 2 / 3), *wxWHITE);
        dc.SetFont(wxFontInfo(std::max(6, size.y / 8)).Family(wxFONTFAMILY_SWISS));
        dc.DrawLabel("Exploratory and confirmatory factor analysis", wxRect(0, size.y / 2, size.x, size.y / 2),
                     wxALIGN_CENTRE);
        break;
    case 237:  // splash
    case 239:  // about box
        dc.GradientFillLinear(all, kLightBlue, kDeepBlue, wxSOUTH);
        Title(dc, "KALDER", std::max(10, size.x / 9), wxRect(0, 0, size.x, size.y / 2), *wxWHITE);
        dc.SetFont(wxFontInfo(std::max(7, size.x / 36)).Family(wxFONTFAMILY_SWISS));
        dc.DrawLabel("Exploratory and confirmatory\nfactor analysis", wxRect(0, size.y / 3, size.x, size.y / 3),
                     wxALIGN_CENTRE);
        // Only the splash adds the loading line, in a band that starts at three quarters of the
        // height.
        if (resource == 237)
            dc.DrawLabel("Loading ...", wxRect(0, size.y * 3 / 4, size.x, size.y / 8), wxALIGN_CENTRE);
        break;
    case 134:  // the target dialog
        TargetMatrix(dc, size);
        break;
    case 204:  // the Solomon halves
        SplitSample(dc, size);
        break;
    default:
        // Any other resource number gets a plain light fill at the requested size.
        dc.SetBackground(wxBrush(kLightBlue));
        dc.Clear();
    }
    // The bitmap must be released from the DC before it is returned; otherwise it would stay
    // selected in a DC that is about to be destroyed.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

wxIcon DrawProgramIcon()
{
    wxBitmap bitmap(32, 32);
    {
        // The scope ends the memory DC before the bitmap is copied into the icon.
        wxMemoryDC dc(bitmap);
        dc.GradientFillLinear(wxRect(0, 0, 32, 32), kDeepBlue, kLightBlue, wxSOUTH);
        Title(dc, "K", 16, wxRect(0, 0, 32, 32), *wxWHITE);
    }
    wxIcon icon;
    icon.CopyFromBitmap(bitmap);
    return icon;
}
