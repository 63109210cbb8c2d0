// The DFU page of the main window. For now an empty page that offers the
// hooks the main window calls; the page's controls come later.
#pragma once

#include <QWidget>

class DfuFaceDlg : public QWidget {
    Q_OBJECT
public:
    explicit DfuFaceDlg(QWidget* parent = nullptr);

    // Finishes the set-up once the window is shown.
    void initFaceView();
    // Relabels the page after a language switch.
    void reflashView();

    bool isInitialised() const { return initialised; }

private:
    bool initialised = false;
};
