// The production page beside the DFU page: one image, many devices. A tile
// per plugged-in device (by port, else serial, else path); Start updates every
// attached device, Stop stops every run (each leaves DFU mode), and Auto
// updates each device once per plug-in (PlugQueue decides what a plug-in
// is). Counters since the page was opened or reset; a record file chosen
// once, written as the command line writes it. The image, the settings and
// their checks are the DFU page's. Runs report through tasks queued to the
// window thread (production_run.h); the page renders them.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device_entry.h"
#include "face_log_lines.h"
#include "plug_queue.h"
#include "production_run.h"
#include "production_tile.h"

class DfuFaceDlg;
class QCheckBox;
class QDialog;
class QGridLayout;
class QLabel;
class QPushButton;
class QTimer;

namespace platform {
class RecordFile;
}

class ProductionPage : public QWidget {
    Q_OBJECT
public:
    // `dfu`: the page whose image and settings the runs use.
    ProductionPage(DfuFaceDlg* dfu, QWidget* parent = nullptr);
    ~ProductionPage() override;  // abandons and joins every run

    // Captions in the current language.
    void reflashView();
    // Starts or ends the looks at the bus (the page shows or hides).
    void setWatching(bool on);

    // --- Runs (window thread) ---
    // Every attached device without a run; false (and the reason shown)
    // when the image or the settings are refused.
    bool startAll();
    // Every run stops as the DFU page's stop does (DFU mode is left); Auto goes off.
    void stopAll();
    void setAuto(bool on);
    bool autoOn() const;
    bool runsGoing() const { return !runs_.empty(); }
    // The window closes or the page is left: every run stops, then each is
    // waited for in turn, at most `timeoutMs` in all; true once none runs.
    bool stopAndWaitForRuns(int timeoutMs);
    // Nothing more is posted or written to a device.
    void abandonRuns();
    // Looks at the bus now (the timer does it a few times a second).
    void look();

    // --- Record file ---
    // Opens `path` for the record lines (empty: none); false with the reason shown.
    bool setRecordFile(const QString& path);
    QString recordPath() const { return record_path_; }

    // --- What the tests and the screenshots look at ---
    int updatedCount() const { return updated_; }
    int failedCount() const { return failed_; }
    int currentCount() const { return current_; }
    void resetCounters();
    // The tiles in the order they show, and the tile of a port's device.
    std::vector<ProductionTile*> tiles() const;
    ProductionTile* tileAt(const std::string& port) const;
    QString messageText() const;
    // Opens the log of a tile's last run.
    QDialog* openLog(ProductionTile* tile);

    static constexpr int LOOK_EVERY_MS = 200;

signals:
    // A run began or the last one ended.
    void runs_changed(bool going);

private:
    struct Slot {
        DeviceEntry entry;
        ProductionTile* tile = nullptr;
        std::unique_ptr<ProductionRun> run;
        std::vector<FaceLogRecord> log;
        int log_number = 1;
        bool present = true;
    };

    // production_page_layout.cpp
    void buildLayout();
    void placeTiles();
    void showCounters();
    void showImage();
    void showMessage(const QString& text);
    void chooseRecordFile();
    void showDevice(Slot& slot);
    // production_page_runs.cpp
    // Why the DFU page's image and settings are refused now; empty when not.
    QString refusal();
    bool startRun(const DeviceEntry& entry);
    void startQueued();
    void onEvent(const std::string& key, const EngineEvent& e);
    void onEnd(const std::string& key, const ProductionEnd& end);
    void showEnd(Slot& slot, const ProductionEnd& end);
    ProductionRun::Post postFor(const std::string& key, uint64_t generation);

    void resizeEvent(QResizeEvent* event) override;

    DfuFaceDlg* dfu_;
    PlugQueue plugs_;
    std::map<std::string, Slot> slots_;          // by PlugTracker key
    std::map<std::string, ProductionRun*> runs_;  // the slots whose run goes on
    uint64_t generation_ = 0;  // tasks of abandoned runs are dropped
    std::shared_ptr<const RecordImage> record_image_;
    std::unique_ptr<platform::RecordFile> record_;
    QString record_path_;
    int updated_ = 0;
    int failed_ = 0;
    int current_ = 0;
    int columns_ = 0;

    QTimer* look_timer_ = nullptr;
    QLabel* image_label_ = nullptr;
    QLabel* record_caption_ = nullptr;
    QLabel* record_label_ = nullptr;
    QPushButton* record_bt_ = nullptr;
    QPushButton* start_bt_ = nullptr;
    QPushButton* stop_bt_ = nullptr;
    QCheckBox* auto_check_ = nullptr;
    QPushButton* reset_bt_ = nullptr;
    QLabel* counts_label_ = nullptr;
    QLabel* message_label_ = nullptr;
    QLabel* empty_label_ = nullptr;
    QWidget* tiles_box_ = nullptr;
    QGridLayout* tiles_grid_ = nullptr;
    QPointer<QDialog> log_dlg_;
};
