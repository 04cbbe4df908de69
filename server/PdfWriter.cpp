/*
 * Writes a small PDF by hand. Drawing calls append content-stream operators to the last page.
 * Finish assembles a catalog, a page tree, two Type1 fonts, an information dictionary, and for
 * every page a page object with compressed contents. Callers give y from the top, and every
 * drawing call flips it to PDF's bottom-up coordinates as PageHeight minus y. Text goes through
 * WinAnsi, so the widths are measured on the same bytes the viewer draws. Finish only reads the
 * pages and can be called again; each call stamps its own creation time.
 */
#include "PdfWriter.h"

#include <QDateTime>

#include <array>

namespace {

// Advance widths of Helvetica and Helvetica-Bold for the codes 32..126, in thousandths of
// the font size (the fonts' published metrics).
constexpr std::array<short, 95> RegularWidths = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278, // space .. /
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556,                               // 0 .. 9
    278, 278, 584, 584, 584, 556, 1015,                                              // : .. @
    667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833,                 // A .. M
    722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611,                 // N .. Z
    278, 278, 278, 469, 556, 333,                                                    // [ .. `
    556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833,                 // a .. m
    556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500,                 // n .. z
    334, 260, 334, 584};                                                             // { .. ~
constexpr std::array<short, 95> BoldWidths = {
    278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278,
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556,
    333, 333, 584, 584, 584, 611, 975,
    722, 722, 722, 722, 667, 611, 778, 722, 278, 556, 722, 611, 833,
    722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611,
    333, 278, 333, 584, 556, 333,
    556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556, 278, 889,
    611, 611, 611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500,
    389, 280, 389, 584};

// Accented letters take the width of their base letter; other codes above 126 an average.
int CharWidth(uchar code, TPdfWriter::TFont font)
{
    // The tables start at code 32, so a code reads entry code minus 32; 'A', code 65, reads entry
    // 33.
    const auto &widths = font == TPdfWriter::TFont::Bold ? BoldWidths : RegularWidths;
    if (code >= 32 && code <= 126)
        return widths[code - 32];
    const QChar c = QChar::fromLatin1(char(code));
    // Decomposition to form D splits an accented letter into its base letter and a combining mark,
    // so ä takes the width of a.
    const QString base = QString(c).normalized(QString::NormalizationForm_D);
    // Codes below 0xC0 skip the base-letter lookup and take the fixed widths below.
    if (code >= 0xC0 && !base.isEmpty() && base.at(0).unicode() >= 32 && base.at(0).unicode() <= 126)
        return widths[base.at(0).unicode() - 32];
    switch (code) {
    case 0x96: return 556;  // en dash
    case 0x97: return 1000; // em dash
    case 0x85: return 1000; // ellipsis
    case 0xA0: return 278;  // no-break space
    // Every other code, including unmapped Latin-1 symbols, gets 556.
    default: return 556;
    }
}

// Beyond Latin-1: the WinAnsi codes 0x80..0x9F.
int WinAnsiSpecial(char16_t u)
{
    // Maps the Unicode characters that WinAnsiEncoding places in 0x80..0x9F to their codes; -1
    // means there is none, and WinAnsi then writes '?'.
    switch (u) {
    case 0x20AC: return 0x80;
    case 0x201A: return 0x82;
    case 0x0192: return 0x83;
    case 0x201E: return 0x84;
    case 0x2026: return 0x85;
    case 0x2020: return 0x86;
    case 0x2021: return 0x87;
    case 0x02C6: return 0x88;
    case 0x2030: return 0x89;
    case 0x0160: return 0x8A;
    case 0x2039: return 0x8B;
    case 0x0152: return 0x8C;
    case 0x017D: return 0x8E;
    case 0x2018: return 0x91;
    case 0x2019: return 0x92;
    case 0x201C: return 0x93;
    case 0x201D: return 0x94;
    case 0x2022: return 0x95;
    case 0x2013: return 0x96;
    case 0x2014: return 0x97;
    case 0x02DC: return 0x98;
    case 0x2122: return 0x99;
    case 0x0161: return 0x9A;
    case 0x203A: return 0x9B;
    case 0x0153: return 0x9C;
    case 0x017E: return 0x9E;
    case 0x0178: return 0x9F;
    default: return -1;
    }
}

QByteArray Number(double value)
{
    // Two decimals, then trailing zeros and a bare point are removed: 12.50 becomes 12.5 and 3.00
    // becomes 3. -0.001 rounds to -0.00, which trims to -0 and is written as 0.
    QByteArray text = QByteArray::number(value, 'f', 2);
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    return text == "-0" ? QByteArray("0") : text;
}

// A literal string: parentheses and backslashes escaped, control bytes as octal.
QByteArray Literal(const QByteArray &bytes)
{
    // Only bytes that would end or break a literal string are changed; bytes from 128 up pass
    // through unchanged.
    QByteArray out;
    out.reserve(bytes.size() + 2);
    out.append('(');
    for (const char ch : bytes) {
        const uchar c = uchar(ch);
        if (c == '(' || c == ')' || c == '\\') {
            out.append('\\');
            out.append(ch);
        } else if (c < 32) {
            // Three octal digits, so byte 10 becomes \012.
            out.append(QByteArray("\\") + QByteArray::number(c, 8).rightJustified(3, '0'));
        } else {
            out.append(ch);
        }
    }
    out.append(')');
    return out;
}

// A text of the document information dictionary: UTF-16BE with its byte order mark.
QByteArray InfoText(const QString &text)
{
    // Each UTF-16 code unit becomes four upper-case hex digits after the FEFF mark, so "A" gives
    // <FEFF0041> and a surrogate pair is written as its two units.
    QByteArray hex = "<FEFF";
    for (const QChar c : text)
        hex.append(QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper());
    hex.append('>');
    return hex;
}

} // namespace

TPdfWriter::TPdfWriter(QString title)
    : m_title(std::move(title))
{
}

void TPdfWriter::NewPage()
{
    // A page is only an empty content stream until something is drawn on it.
    m_pages.append(QByteArray());
}

QByteArray &TPdfWriter::Page()
{
    // Drawing before any NewPage creates the first page here; later calls always draw on the last
    // page.
    if (m_pages.isEmpty())
        NewPage();
    return m_pages.last();
}

QByteArray TPdfWriter::WinAnsi(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Printable ASCII and 0xA0..0xFF are written as the same byte, since WinAnsi matches
        // Latin-1 there. Controls, 0x7F..0x9F and everything beyond Latin-1 go through
        // WinAnsiSpecial.
        if ((u >= 0x20 && u <= 0x7E) || (u >= 0xA0 && u <= 0xFF))
            bytes.append(char(u));
        else if (const int special = WinAnsiSpecial(u); special >= 0)
            bytes.append(char(special));
        else
            bytes.append('?');
    }
    return bytes;
}

double TPdfWriter::TextWidth(const QString &text, double size, TFont font)
{
    int units = 0;
    for (const char c : WinAnsi(text))
        units += CharWidth(uchar(c), font);
    // Units are thousandths of the font size, so 1500 units at size 10 give 15 points.
    return units * size / 1000.0;
}

QString TPdfWriter::Elide(const QString &text, double width, double size, TFont font)
{
    // Text that already fits is returned unchanged, without dots.
    if (TextWidth(text, size, font) <= width)
        return text;
    const QString dots = QStringLiteral("...");
    QString cut = text;
    // Chops one code unit at a time until the rest plus "..." fits; if even "..." alone is too
    // wide, only the dots are returned.
    while (!cut.isEmpty() && TextWidth(cut + dots, size, font) > width)
        cut.chop(1);
    return cut + dots;
}

void TPdfWriter::Text(double x, double y, const QString &text, double size, TFont font)
{
    QByteArray &page = Page();
    // F1 is regular and F2 bold, the names Finish gives the two fonts in every page's resources;
    // Td places the baseline at x and PageHeight minus y.
    page += "BT /" + QByteArray(font == TFont::Bold ? "F2 " : "F1 ") + Number(size) + " Tf " + Number(x) + ' '
            + Number(PageHeight - y) + " Td " + Literal(WinAnsi(text)) + " Tj ET\n";
}

void TPdfWriter::TextRight(double right, double y, const QString &text, double size, TFont font)
{
    // Starts left of right by the measured width, so the text ends at right.
    Text(right - TextWidth(text, size, font), y, text, size, font);
}

void TPdfWriter::Line(double x1, double y1, double x2, double y2, double width)
{
    QByteArray &page = Page();
    // Sets the line width, then moves, draws the line and strokes it, with both y values flipped.
    page += Number(width) + " w " + Number(x1) + ' ' + Number(PageHeight - y1) + " m " + Number(x2) + ' '
            + Number(PageHeight - y2) + " l S\n";
}

void TPdfWriter::FillRect(double x, double y, double width, double height, double grey)
{
    QByteArray &page = Page();
    // A PDF rectangle is given by its lower left corner, so y 100 with height 20 puts the bottom
    // edge at PageHeight minus 120; q and Q keep the grey fill from carrying over to later
    // drawing.
    page += "q " + Number(grey) + " g " + Number(x) + ' ' + Number(PageHeight - y - height) + ' ' + Number(width) + ' '
            + Number(height) + " re f Q\n";
}

QByteArray TPdfWriter::Finish() const
{
    // Works on a copy so Finish stays const; a writer with no pages still yields one blank page.
    QList<QByteArray> pages = m_pages;
    if (pages.isEmpty())
        pages.append(QByteArray());

    // Objects: 1 catalog, 2 page tree, 3 and 4 the fonts, 5 the information dictionary, then
    // a page and its contents for every page.
    QList<QByteArray> objects;
    QByteArray kids;
    // Objects are numbered from 1 in list order after the five fixed ones, so page i is object 6 +
    // 2i and its contents 7 + 2i; the first page is 6 with contents 7.
    for (int i = 0; i < pages.size(); ++i)
        kids += QByteArray::number(6 + 2 * i) + " 0 R ";
    objects.append("<< /Type /Catalog /Pages 2 0 R >>");
    objects.append("<< /Type /Pages /Kids [" + kids.trimmed() + "] /Count " + QByteArray::number(pages.size())
                   + " >>");
    objects.append("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    objects.append("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>");
    objects.append("<< /Title " + InfoText(m_title) + " /Producer " + InfoText(QStringLiteral("tikla-server"))
                   + " /CreationDate (D:" + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1()
                   + "Z) >>");
    for (int i = 0; i < pages.size(); ++i) {
        const int contents = 7 + 2 * i;
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Number(PageWidth) + ' ' + Number(PageHeight)
                       + "] /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents "
                       + QByteArray::number(contents) + " 0 R >>");
        // qCompress puts a 4-byte length before the zlib stream that FlateDecode reads.
        const QByteArray packed = qCompress(pages[i], 9).mid(4);
        // The length counts the compressed bytes between stream and endstream.
        objects.append("<< /Length " + QByteArray::number(packed.size()) + " /Filter /FlateDecode >>\nstream\n" + packed
                       + "\nendstream");
    }

    QByteArray pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Each object's byte offset is taken just before it is written, for the cross-reference
        // table.
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The table opens with the free entry for object 0, so it has one entry more than there are
    // objects; offsets are padded to ten digits for the fixed-width entries.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // startxref gives the byte offset where the xref keyword starts.
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R /Info 5 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}
