#include "engine_printer.h"

#include <iterator>

#include "args.h"
#include "bytes.h"

EnginePrinter::EnginePrinter(FILE* out, FILE* barOut, bool json, bool bar)
    : out_(out), bar_out_(barOut), json_(json), bar_(bar && !json) {}

namespace {

struct Label {
    const char* name;  // shown in text output
    const char* key;   // used in JSON output
};

// In the order of EngineStep.
const Label kSteps[] = {
    {"Check settings", "settings"},
    {"Open USB", "open"},
    {"Check device connection", "check_connection"},
    {"Enter DFU mode", "enter_dfu"},
    {"Confirm firmware information", "confirm_image"},
    {"Start firmware upgrade", "start"},
    {"Download firmware", "download"},
    {"Verify download", "finish"},
    {"Exit DFU mode", "leave_dfu"},
    {"Restart device", "restart"},
    {"Wait for device initialization", "wait_restart"},
    {"Read device versions", "read_versions"},
    {"Read version", "read_version"},
    {"Enter forced upgrade mode", "boot_enter"},
    {"Exit forced upgrade mode", "boot_leave"},
    {"Close USB", "close"},
};
static_assert(std::size(kSteps) == size_t(EngineStep::Close) + 1, "one label per step");

// In the order of StepOutcome.
const Label kOutcomes[] = {
    {"Success", "success"},
    {"Fail", "fail"},
    {"Unknown device", "unknown_device"},
    {"The device does not respond", "no_reply"},
    {"Failure of communication", "comm_fail"},
    {"Send successfully", "send_ok"},
    {"Send Fail", "send_fail"},
    {"Executed successfully", "exec_ok"},
    {"Executed failure", "exec_fail"},
    {"Timeout failure!", "timeout"},
    {"The USB device is occupied or does not exist.", "open_fail"},
    {"Invalid settings", "invalid_settings"},
};
static_assert(std::size(kOutcomes) == size_t(StepOutcome::InvalidSettings) + 1,
              "one label per outcome");

}  // namespace

const char* EnginePrinter::stepName(EngineStep s) {
    return kSteps[size_t(s)].name;
}

const char* EnginePrinter::stepKey(EngineStep s) {
    return kSteps[size_t(s)].key;
}

const char* EnginePrinter::outcomeName(StepOutcome o) {
    return kOutcomes[size_t(o)].name;
}

const char* EnginePrinter::outcomeKey(StepOutcome o) {
    return kOutcomes[size_t(o)].key;
}

bool EnginePrinter::isFailure(StepOutcome o) {
    switch (o) {
        case StepOutcome::Success:
        case StepOutcome::SendOk:
        case StepOutcome::ExecOk:
        case StepOutcome::UnknownDevice:  // the tool's rules go on after it
            return false;
        default:
            return true;
    }
}

std::string EnginePrinter::versionText(const Bytes& v) {
    if (v.size() < 8)
        return {};
    return strFormat("%.2X-%.2X-%.2X%.2X-%.2X%.2X%.2X%.2X", v[0], v[1], v[3], v[2], v[7], v[6],
                     v[5], v[4]);
}

void EnginePrinter::clearBar() {
    if (bar_drawn_) {
        std::fputs("\r\033[K", bar_out_);
        bar_drawn_ = false;
    }
}

void EnginePrinter::drawBar() {
    const int width = 40;
    const int filled = progress_ * width / 100;
    std::string bar(size_t(filled), '#');
    bar.append(size_t(width - filled), '-');
    std::fprintf(bar_out_, "\r[%s] %3d%%", bar.c_str(), progress_);
    std::fflush(bar_out_);
    bar_drawn_ = true;
}

void EnginePrinter::onEvent(const EngineEvent& e) {
    const double secs = double(e.elapsedMs) / 1000.0;
    if (out_ == nullptr) {
        // Quiet: only what the caller asks for afterwards is kept.
        if (e.kind == EngineEventKind::StepResult && isFailure(e.outcome) && failed_step_.empty())
            failed_step_ = stepName(e.step);
        if (e.kind == EngineEventKind::Version)
            versions_[e.area & 1] = versionText(e.version);
        return;
    }
    if (json_) {
        switch (e.kind) {
            case EngineEventKind::LogStart:
                break;
            case EngineEventKind::StepStarted:
                if (e.step == EngineStep::ReadVersionArea)
                    break;
                ++step_number_;
                std::fprintf(out_,
                             "{\"event\": \"step\", \"number\": %d, \"step\": \"%s\", "
                             "\"elapsed_ms\": %lld}\n",
                             step_number_, stepKey(e.step), (long long)e.elapsedMs);
                break;
            case EngineEventKind::StepResult:
                if (isFailure(e.outcome) && failed_step_.empty())
                    failed_step_ = stepName(e.step);
                std::fprintf(out_,
                             "{\"event\": \"result\", \"step\": \"%s\", \"result\": \"%s\", "
                             "\"elapsed_ms\": %lld",
                             stepKey(e.step), outcomeKey(e.outcome), (long long)e.elapsedMs);
                if (e.step == EngineStep::ConfirmImage && !isFailure(e.outcome)) {
                    std::fprintf(out_, ", \"area\": \"%s\"", e.area == 0 ? "controller" : "app");
                }
                if (e.step == EngineStep::Download && isFailure(e.outcome)) {
                    std::fprintf(out_, ", \"file_size\": %u, \"position\": %u", e.fileSize,
                                 e.position);
                }
                if (e.step == EngineStep::ReadVersionArea) {
                    std::fprintf(out_, ", \"area\": \"%s\"", e.area == 0 ? "controller" : "app");
                }
                std::fputs("}\n", out_);
                break;
            case EngineEventKind::Progress:
                std::fprintf(out_,
                             "{\"event\": \"progress\", \"progress\": %d, \"elapsed_ms\": %lld}\n",
                             e.progress, (long long)e.elapsedMs);
                break;
            case EngineEventKind::DeviceSelected:
                std::fprintf(
                    out_, "{\"event\": \"device_selected\", \"index\": %d, \"name\": \"%s\"}\n",
                    e.deviceIndex, deviceName ? jsonEscape(deviceName(e.deviceIndex)).c_str() : "");
                break;
            case EngineEventKind::Version:
                versions_[e.area & 1] = versionText(e.version);
                std::fprintf(out_,
                             "{\"event\": \"version\", \"area\": \"%s\", \"version\": \"%s\", "
                             "\"elapsed_ms\": %lld}\n",
                             e.area == 0 ? "controller" : "app", versions_[e.area & 1].c_str(),
                             (long long)e.elapsedMs);
                break;
            case EngineEventKind::Result:
            case EngineEventKind::Finished:
                break;
        }
        std::fflush(out_);
        return;
    }

    switch (e.kind) {
        case EngineEventKind::LogStart:
            step_number_ = 0;
            break;
        case EngineEventKind::StepStarted:
            clearBar();
            if (e.step == EngineStep::ReadVersionArea) {
                std::fprintf(out_, "    Read %s\n", e.area == 0 ? "Controller" : "App");
            } else {
                current_ = e.step;
                std::fprintf(out_, "%2d. %s\n", ++step_number_, stepName(e.step));
            }
            break;
        case EngineEventKind::StepResult:
            clearBar();
            if (isFailure(e.outcome) && failed_step_.empty())
                failed_step_ = stepName(e.step);
            std::fprintf(out_, "    %s  (%.3f s)\n", outcomeName(e.outcome), secs);
            if (e.step == EngineStep::ConfirmImage && !isFailure(e.outcome)) {
                std::fprintf(out_, "    Firmware Information: %s\n",
                             e.area == 0 ? "Controller" : "App");
            }
            if (e.step == EngineStep::Download && isFailure(e.outcome)) {
                std::fprintf(out_,
                             "    Total firmware size: 0x%.8X Download failure Location: 0x%.8X\n",
                             e.fileSize, e.position);
            }
            break;
        case EngineEventKind::Version: {
            clearBar();
            const Bytes& v = e.version;
            versions_[e.area & 1] = versionText(v);
            std::fprintf(out_, "        Success  (%.3f s)\n", secs);
            std::fprintf(out_, "        %s Firmware Version: %s\n",
                         e.area == 0 ? "Controller" : "App", versions_[e.area & 1].c_str());
            if (v.size() >= 8) {
                std::fprintf(out_,
                             "        Major: 0x%.2X  Minor: 0x%.2X  Revision: 0x%.2X%.2X  Build "
                             "Num: 0x%.2X%.2X%.2X%.2X\n",
                             v[0], v[1], v[3], v[2], v[7], v[6], v[5], v[4]);
            }
            break;
        }
        case EngineEventKind::Progress:
            progress_ = e.progress;
            if (bar_)
                drawBar();
            break;
        case EngineEventKind::DeviceSelected:
            clearBar();
            if (deviceName)
                std::fprintf(out_, "    Device: %s\n", deviceName(e.deviceIndex).c_str());
            break;
        case EngineEventKind::Result:
            clearBar();
            std::fprintf(out_, "%2d. %s\n", ++step_number_,
                         e.ok ? "Upgrade Success" : "Upgrade Fail");
            break;
        case EngineEventKind::Finished:
            clearBar();
            break;
    }
    std::fflush(out_);
    if (bar_ && bar_drawn_)
        std::fflush(bar_out_);
}
