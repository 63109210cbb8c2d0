#include "page_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <string>

#include "dfu_face_dlg.h"
#include "face_config.h"
#include "gol.h"
#include "main_dlg.h"
#include "sim_bus.h"
#include "sim_spec.h"

PageFixture::PageFixture() {
    old_cwd_ = QDir::currentPath();
    QDir::setCurrent(work_.path());                             // no settings file of the user's
    qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());  // interface locks of our own
    resetBus();
    FaceConfig::resetDefaults();
    gol.init(qApp);
}

PageFixture::~PageFixture() {
    stop();
    resetBus();
    QDir::setCurrent(old_cwd_);
}

DfuFaceDlg& PageFixture::start() {
    window_ = std::make_unique<MainDlg>();
    window_->dfuFace()->initFaceView();
    return page();
}

void PageFixture::stop() {
    window_.reset();
}

DfuFaceDlg& PageFixture::page() {
    return *window_->dfuFace();
}

QString PageFixture::writeImage(const QString& name, int fileSize, const ImageSpec& spec) const {
    const size_t overhead = buildImage(Bytes(1, 0), spec).size() - 1;
    Bytes body(size_t(fileSize) - overhead);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = uint8_t(i * 7);
    const Bytes image = buildImage(body, spec);
    QFile f(path(name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write(reinterpret_cast<const char*>(image.data()), qint64(image.size()));
    return f.fileName();
}

int PageFixture::addDevice(const QString& spec) {
    SimDeviceSpec desc;
    std::string error;
    if (!parseSimSpec(spec.toStdString(), desc, error))
        qFatal("bad device %s: %s", qPrintable(spec), error.c_str());
    return simBus().addDevice(desc);
}

void PageFixture::resetBus() {
    simBus().reset();
}

void answerNextBox(int standardButton, QStringList* captions, QString* text) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        timer->stop();
        timer->deleteLater();
        if (captions)
            for (QAbstractButton* b : box->buttons())
                *captions << b->text();
        if (text)
            *text = box->text() + '|' + box->informativeText();
        if (standardButton == 0)
            box->close();
        else
            box->button(QMessageBox::StandardButton(standardButton))->click();
    });
    timer->start(5);
}
