#pragma once

// The one writer of the app's printed documents (tax invoice, bill): blocks
// laid out top to bottom on A4 pages in points, with text, rules, images and
// tables of flexible and fixed columns, breaking onto a new page where a
// block does not fit. Draws on a QPdfWriter or a QPrinter alike.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPagedPaintDevice;
class QPainter;

namespace tuvek {

// A4 portrait in points, margins of 2 cm.
inline constexpr double kPageWidthPt = 595.2756;
inline constexpr double kPageHeightPt = 841.8898;
inline constexpr double kMarginPt = 56.69;

struct DocumentFonts {
    QString regular;  // family of the embedded regular font (Quicksand)
    QString bold;     // family of the bold font (a Helvetica-Bold metric twin)
    // Loads Quicksand from the app's resources and picks the bold face; nullopt
    // when the regular font cannot be loaded.
    static std::optional<DocumentFonts> load();
};

// Sets a writer's page format: A4 portrait, the margins above, no scaling.
void setDocumentPage(QPagedPaintDevice& device);

class DocumentWriter;
// The PDF bytes of what `paint` writes, titled `title`; empty when it could
// not be drawn. `drawn`, when given, receives every text drawn, in order.
QByteArray pdfDocument(const DocumentFonts& fonts, const QString& title,
                       const std::function<void(DocumentWriter&)>& paint, QStringList* drawn = nullptr);

class DocumentWriter {
public:
    struct Style {
        double size = 12;
        bool bold = false;
        double lineHeight = 1.0;  // a multiple of the font size
    };
    struct Column {
        double flex = 1;   // share of what the fixed columns leave
        double fixed = 0;  // points; a fixed column when > 0
    };
    struct Cell {
        QString text;
        Qt::Alignment align = Qt::AlignLeft;
        double padV = 0;  // space above and below
    };
    // A framed or shaded block around other blocks.
    struct BoxStyle {
        double border = 0;  // line width; 0: no frame
        QColor borderColour = Qt::black;
        double radius = 0;
        QColor fill = Qt::transparent;
        double padding = 8;  // inside the frame, all round
    };
    inline static const QColor kRuleColour = QColor::fromRgbF(0.376f, 0.490f, 0.545f);

    DocumentWriter(QPagedPaintDevice& device, DocumentFonts fonts);
    ~DocumentWriter();
    DocumentWriter(const DocumentWriter&) = delete;
    DocumentWriter& operator=(const DocumentWriter&) = delete;

    bool ok() const;             // painting began
    double contentWidth() const;  // points between the margins

    void text(const QString& text, Style style, Qt::Alignment align = Qt::AlignLeft, double padH = 0);
    void space(double pt);
    void rule(double thickness = 1.1, QColor colour = kRuleColour);
    // Fitted inside w by h with its aspect ratio, centred; a null image draws
    // nothing. `oval` clips it to the ellipse inside w by h.
    void image(const QImage& image, double w, double h, bool oval = false);
    void row(const std::vector<Column>& columns, const std::vector<Cell>& cells, Style style);
    // One thin rule under each column.
    void ruleRow(const std::vector<Column>& columns, double thickness = 1.1);
    // Two groups of lines at the two ends of one row, at least `gap` apart.
    void twoEnds(const QStringList& left, const QStringList& right, Style style, double gap);

    // The blocks `content` adds, inside a frame and fill of `style`; the box
    // starts on a new page when it does not fit on this one.
    void box(const BoxStyle& style, const std::function<void()>& content);
    // Two columns side by side from the same top: `left` in the first
    // `leftWidth` points, `right` in what is left after `gap`.
    void beside(double leftWidth, double gap, const std::function<void()>& left, const std::function<void()>& right);

    // Ends painting; the device then holds the document.
    void finish();
    // Every text drawn so far, in order.
    const QStringList& drawnTexts() const { return drawn_; }

private:
    QFont font(const Style& style) const;
    double lineHeight(const Style& style) const;
    std::vector<double> widths(const std::vector<Column>& columns) const;
    void ensureRoom(double height);
    bool painting() const { return !measuring_ && ok(); }
    void draw(const QRectF& rect, int flags, const QString& text);

    QPagedPaintDevice& device_;
    DocumentFonts fonts_;
    std::unique_ptr<QPainter> painter_;
    double scale_ = 1;  // device units per point
    double y_ = kMarginPt;
    double left_ = kMarginPt;                // the column blocks go into
    double right_ = kPageWidthPt - kMarginPt;
    bool measuring_ = false;  // blocks only advance y_ (a box measuring its content)
    QStringList drawn_;
};

}  // namespace tuvek
