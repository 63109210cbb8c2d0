/*
 * Builds the About dialog: a row with the logo and the tool's name in blue rich text above its
 * build time, then an OK button that accepts the dialog. Texts come from gol's version record and
 * string table, and the dialog is application modal.
 */
#include "about_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "font.h"
#include "gol.h"
#include "text_ids.h"

AboutDlg::AboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("about"));
    setFont(Font::windowFont(10));
    resize(400, 138);

    auto* column = new QVBoxLayout(this);
    column->setObjectName(QStringLiteral("verticalLayout"));
    auto* imageLayout = new QHBoxLayout;
    imageLayout->setObjectName(QStringLiteral("imageLayout"));
    imageLayout->setContentsMargins(10, 10, 10, 10);
    imageLayout->setSpacing(10);
    logoLabel = new QLabel(this);
    logoLabel->setObjectName(QStringLiteral("logoLabel"));
    logoLabel->setMinimumSize(64, 64);
    // Scaling keeps the aspect ratio, so a non-square logo fits inside the 64 by 64 box without
    // distortion.
    logoLabel->setPixmap(gol.icon->getPixMap(ICON_LOGO).scaled(64, 64, Qt::KeepAspectRatio,
                                                               Qt::SmoothTransformation));
    imageLabel = new QLabel(this);
    imageLabel->setObjectName(QStringLiteral("imageLabel"));
    imageLabel->setTextFormat(Qt::RichText);
    imageLabel->setText(Font::formatHtml(gol.version->tool_name, 5, QColor(0, 0, 255), true) +
                        QStringLiteral("<br><br>") + gol.version->tool_build_time);
    imageLayout->addWidget(logoLabel);
    // Stretch factor 1 gives the text label all the width the logo leaves.
    imageLayout->addWidget(imageLabel, 1);

    auto* btLayout = new QHBoxLayout;
    btLayout->setObjectName(QStringLiteral("btLayout"));
    btLayout->setSpacing(0);
    // The stretch placed before the button pushes OK to the right edge.
    btLayout->addStretch();
    okButton = new QPushButton(gol.str(txt::OK_STR), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setFont(Font::windowFont(10));
    btLayout->addWidget(okButton);
    // Accepting ends exec() with QDialog::Accepted, which closes the dialog.
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);

    column->addLayout(imageLayout);
    column->addLayout(btLayout);

    // The dialog keeps its compact width; its height follows the contents.
    setMaximumSize(400, 60);
    setWindowIcon(gol.icon->getIcon(ICON_LOGO));
    // The title joins the translated label, a space and the tool's name.
    setWindowTitle(gol.str(txt::SEE_ABORT_STR) + ' ' + gol.version->tool_name);
    setWindowModality(Qt::ApplicationModal);
}
