#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A small PDF writer of our own for the server's reports, so that the server needs no QtGui:
// pages of A4 with text in the standard fonts Helvetica and Helvetica-Bold (WinAnsiEncoding,
// which covers the Finnish letters), lines and filled rectangles. Coordinates are points from
// the top left corner of the page; page contents are compressed.
class TPdfWriter
{
public:
    static constexpr double PageWidth = 595.28; // A4
    static constexpr double PageHeight = 841.89;

    enum class TFont { Regular, Bold };

    explicit TPdfWriter(QString title = QString());

    // Starts a page; the first drawing call starts one by itself.
    void NewPage();
    int PageCount() const { return int(m_pages.size()); }

    // `y` is the text's baseline.
    void Text(double x, double y, const QString &text, double size, TFont font = TFont::Regular);
    void TextRight(double right, double y, const QString &text, double size, TFont font = TFont::Regular);
    void Line(double x1, double y1, double x2, double y2, double width = 0.5);
    // A rectangle filled with a grey level (0 black, 1 white).
    void FillRect(double x, double y, double width, double height, double grey);

    // Width of a text in points, from the fonts' metrics.
    static double TextWidth(const QString &text, double size, TFont font = TFont::Regular);
    // The text cut (with "...") to fit `width`.
    static QString Elide(const QString &text, double width, double size, TFont font = TFont::Regular);
    // The text in WinAnsiEncoding; characters it lacks become "?".
    static QByteArray WinAnsi(const QString &text);

    // The finished document.
    QByteArray Finish() const;

private:
    QByteArray &Page();

    QString m_title;
    QList<QByteArray> m_pages; // content streams
};
