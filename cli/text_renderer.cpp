/*
 * Prints an update run's engine events as numbered step lines with indented results, and keeps a
 * progress bar redrawn in place on bar_out_. Any event other than Progress first erases a drawn
 * bar, so step lines never land inside it; the next Progress draws the bar again. step_number_
 * restarts at LogStart and counts each started step except version-area reads, plus the final
 * result line.
 */
#include "text_renderer.h"

#include <string>

#include "args.h"
#include "step_labels.h"
#include "version_text.h"

void TextRenderer::clearBar() {
    // bar_drawn_ makes clearing repeatable: with no bar drawn nothing is written, so plain output
    // carries no stray escape codes.
    if (bar_drawn_) {
        std::fputs("\r\033[K", bar_out_);
        bar_drawn_ = false;
    }
}

void TextRenderer::drawBar() {
    // A shorter bar beside the transfer figures keeps the line within 80 columns.
    const std::string figures = meter_.text();
    // For example, progress 45 with figures gives width 20 and 45*20/100 = 9 hashes and 11 dashes.
    // Without figures it gives 18 of 40, and integer division rounds down.
    const int width = figures.empty() ? 40 : 20;
    const int filled = progress_ * width / 100;
    std::string bar(size_t(filled), '#');
    bar.append(size_t(width - filled), '-');
    std::fprintf(bar_out_, "\r\033[K[%s] %3d%%%s%s", bar.c_str(), progress_,
                 figures.empty() ? "" : "  ", figures.c_str());
    std::fflush(bar_out_);
    bar_drawn_ = true;
}

void TextRenderer::render(const EngineEvent& e) {
    // Elapsed milliseconds become seconds for the timing figures, so 1234 ms prints as 1.234 s.
    const double secs = double(e.elapsedMs) / 1000.0;
    if (e.kind != EngineEventKind::Progress)
        clearBar();
    switch (e.kind) {
        case EngineEventKind::LogStart:
            step_number_ = 0;
            break;
        case EngineEventKind::StepStarted:
            if (e.step == EngineStep::ReadVersionArea)
                std::fprintf(out_, "    Read %s\n", areaName(e.area));
            else
                std::fprintf(out_, "%2d. %s\n", ++step_number_, stepName(e.step));
            break;
        case EngineEventKind::StepResult:
            std::fprintf(out_, "    %s  (%.3f s)\n", outcomeName(e.outcome), secs);
            if (e.outcome == StepOutcome::BackWithOldFirmware)
                std::fprintf(out_, "    Came back with firmware %s\n",
                             versionDecimalText(e.version).c_str());
            if (!seenInstead(e).empty())
                std::fprintf(out_, "    Seen: %s\n", terminalSafe(seenInstead(e)).c_str());
            if (e.step == EngineStep::ConfirmImage && !isFailure(e.outcome))
                std::fprintf(out_, "    Firmware Information: %s\n", areaName(e.area));
            if (e.step == EngineStep::Download && isFailure(e.outcome)) {
                std::fprintf(out_,
                             "    Total firmware size: 0x%.8X Download failure Location: 0x%.8X\n",
                             e.fileSize, e.position);
            }
            if (e.step == EngineStep::Settings)
                std::fprintf(out_, "    Reason: %s\n", settingsErrorText(e).c_str());
            // The interface actually used, which need not be the one chosen.
            if (e.step == EngineStep::Open && e.outcome == StepOutcome::Success)
                std::fprintf(
                    out_, "    Interface: %s (%s%s%s)\n", terminalSafe(e.deviceName).c_str(),
                    e.devicePort.empty() ? "" : "port ", terminalSafe(e.devicePort).c_str(),
                    terminalSafe((e.devicePort.empty() ? "" : ", ") + e.devicePath).c_str());
            if (e.outcome == StepOutcome::OpenFail) {
                std::fprintf(out_, "    Reason: %s\n", openErrorText(e.openError));
                if (!e.detail.empty())
                    std::fprintf(out_, "    %s\n", terminalSafe(e.detail).c_str());
            }
            break;
        case EngineEventKind::Version: {
            const Bytes& v = e.version;
            std::fprintf(out_, "        Success  (%.3f s)\n", secs);
            std::fprintf(out_, "        %s Firmware Version: %s\n", areaName(e.area),
                         versionHexText(v).c_str());
            // Each field is printed from its highest byte down: revision is bytes 3 then 2, and
            // the build number is bytes 7 down to 4. So 01 02 05 00 06 00 00 00 shows Revision
            // 0x0005 and Build Num 0x00000006. Shorter data gets only the hex line.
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
            // A Progress event without a byte total resets the meter, which empties its figures so
            // drawBar goes back to the 40-column bar.
            if (e.bytesTotal > 0)
                meter_.sample(e.elapsedMs, e.bytesSent, e.bytesTotal);
            else
                meter_ = TransferMeter{};  // past the download: the bar alone
            if (bar_)
                drawBar();
            break;
        case EngineEventKind::DeviceSelected:
            std::fprintf(out_, "    Device: %s\n", terminalSafe(e.deviceName).c_str());
            break;
        case EngineEventKind::Result:
            // When left_dfu_ is set, a success is reported as downloaded and verified without a
            // restart. A failure reads Upgrade Fail either way.
            if (e.ok && left_dfu_) {
                std::fprintf(out_,
                             "%2d. Download Success: image downloaded and verified, DFU mode "
                             "left, device not restarted\n",
                             ++step_number_);
            } else {
                std::fprintf(out_, "%2d. %s\n", ++step_number_,
                             e.ok ? "Upgrade Success" : "Upgrade Fail");
            }
            break;
        case EngineEventKind::StopDeferred:
            std::fprintf(out_,
                         "    stopping: waiting for the device to come back (stop again to end "
                         "the wait at once)\n");
            break;
        case EngineEventKind::Finished:
            break;
    }
    // Flushing after every event keeps these lines in order with the bar, which is written and
    // flushed through bar_out_ separately.
    std::fflush(out_);
}
