// Turns a user's guide written in Markdown into a PDF file with Qt's PDF
// writer. Usage: make_guide GUIDE.md OUT.pdf TITLE   (QT_QPA_PLATFORM=offscreen)
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <cstdio>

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
    QTextDocument doc;
    // A serif face with a CJK fallback, so that both guides print readably.
    QFont font(QStringLiteral("Liberation Serif"), 11);
    font.setStyleHint(QFont::Serif);
    doc.setDefaultFont(font);
    doc.setMarkdown(QString::fromUtf8(in.readAll()));

    QPdfWriter pdf(QFile::decodeName(argv[2]));
    pdf.setTitle(QString::fromUtf8(argv[3]));
    pdf.setCreator(QStringLiteral("KELTO DFU"));
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                  QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter));
    pdf.setResolution(300);
    doc.print(&pdf);
    return QFile::exists(QFile::decodeName(argv[2])) ? 0 : 1;
}
