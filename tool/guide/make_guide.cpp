// Turns a user's guide written in Markdown into a PDF file with Qt's PDF
// writer: code in a monospace face, each heading kept on the page of the
// paragraph that follows it, and page numbers at the foot of each page.
// Usage: make_guide GUIDE.md OUT.pdf TITLE   (QT_QPA_PLATFORM=offscreen)
#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>
#include <cstdio>

namespace {

const QString kMonoFamily = QStringLiteral("Liberation Mono");

QFont monoFont(const QFont& base) {
    QFont mono(kMonoFamily);
    mono.setStyleHint(QFont::Monospace);
    mono.setFixedPitch(true);
    mono.setPointSizeF(base.pointSizeF() * 0.9);
    return mono;
}

// The Markdown reader marks code but takes its face from the platform, which
// has none without a desktop: set the monospace face here.
void setCodeFont(QTextDocument& doc) {
    const QFont mono = monoFont(doc.defaultFont());
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const bool codeBlock = b.blockFormat().hasProperty(QTextFormat::BlockCodeLanguage);
        if (codeBlock) {
            QTextCursor c(b);
            QTextBlockFormat bf = b.blockFormat();
            bf.setLeftMargin(18);
            bf.setBackground(QColor(242, 242, 242));
            c.setBlockFormat(bf);
        }
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            // The reader marks code by giving it a fixed-pitch setting of its own.
            if (!codeBlock && !f.charFormat().hasProperty(QTextFormat::FontFixedPitch))
                continue;
            QTextCursor c(&doc);
            c.setPosition(f.position());
            c.setPosition(f.position() + f.length(), QTextCursor::KeepAnchor);
            QTextCharFormat cf;
            cf.setFont(mono, QTextCharFormat::FontPropertiesSpecifiedOnly);
            cf.setFontFamily(kMonoFamily);
            c.mergeCharFormat(cf);
        }
    }
}

int pageOf(qreal y, qreal pageHeight) {
    return int(std::floor(y / pageHeight));
}

// A heading whose following paragraph starts on the next page moves there too.
void keepHeadingsWithText(QTextDocument& doc) {
    const qreal h = doc.pageSize().height();
    for (int round = 0; round < 100; ++round) {
        // The layout runs lazily: finish it before its positions are read.
        (void)doc.pageCount();
        bool moved = false;
        for (QTextBlock b = doc.begin(); b.isValid() && b.next().isValid(); b = b.next()) {
            if (b.blockFormat().headingLevel() == 0 ||
                b.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
                continue;
            auto* layout = doc.documentLayout();
            const QRectF head = layout->blockBoundingRect(b);
            const QTextBlock next = b.next();
            const QRectF body = layout->blockBoundingRect(next);
            const QTextLayout* nl = next.layout();
            const qreal firstLineBottom =
                body.top() +
                (nl && nl->lineCount() > 0 ? nl->lineAt(0).rect().bottom() : body.height());
            if (pageOf(head.top(), h) == pageOf(firstLineBottom - 1, h))
                continue;
            QTextCursor c(b);
            QTextBlockFormat bf = b.blockFormat();
            bf.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
            c.setBlockFormat(bf);
            moved = true;
            break;  // the layout below has changed
        }
        if (!moved)
            return;
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_guide GUIDE.md OUT.pdf TITLE\n");
        return 2;
    }
    QFile in(QFile::decodeName(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "make_guide: cannot read %s\n", argv[1]);
        return 1;
    }
    QPdfWriter pdf(QFile::decodeName(argv[2]));
    pdf.setTitle(QString::fromUtf8(argv[3]));
    pdf.setCreator(QStringLiteral("KELTO DFU"));
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                  QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter));
    pdf.setResolution(300);

    QTextDocument doc;
    // A serif face with a CJK fallback, so that both guides print readably.
    QFont font(QStringLiteral("Liberation Serif"), 11);
    font.setStyleHint(QFont::Serif);
    doc.setDefaultFont(font);
    doc.setMarkdown(QString::fromUtf8(in.readAll()));
    setCodeFont(doc);

    // Laid out for the PDF itself; the foot of each page holds its number.
    doc.documentLayout()->setPaintDevice(&pdf);
    const qreal footer = 8 * pdf.resolution() / 25.4;  // 8 mm
    const QSizeF page(pdf.width(), pdf.height() - footer);
    doc.setPageSize(page);
    keepHeadingsWithText(doc);

    QPainter painter(&pdf);
    QFont numberFont = font;
    numberFont.setPointSize(9);
    const int pages = doc.pageCount();
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            pdf.newPage();
        painter.save();
        painter.translate(0, -i * page.height());
        doc.drawContents(&painter, QRectF(0, i * page.height(), page.width(), page.height()));
        painter.restore();
        painter.setFont(numberFont);
        painter.drawText(QRectF(0, page.height(), page.width(), footer), Qt::AlignCenter,
                         QStringLiteral("%1 / %2").arg(i + 1).arg(pages));
    }
    painter.end();
    return QFile::exists(QFile::decodeName(argv[2])) ? 0 : 1;
}
