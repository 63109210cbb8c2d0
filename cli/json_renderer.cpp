/*
 * Writes each printable engine event as one JSON line and flushes it. Step-start events are
 * numbered in printed order. Result objects gain extra keys only for the steps and outcomes that
 * carry them, such as area, file position, settings reason, cause, open failure, device path or
 * old version.
 */
#include "json_renderer.h"

#include "args.h"
#include "step_labels.h"
#include "version_text.h"

void JsonRenderer::render(const EngineEvent& e) {
    // The elapsed time is cast once to long long, so every case prints it with %lld.
    const long long ms = (long long)e.elapsedMs;
    switch (e.kind) {
        // These kinds print nothing and return before the flush.
        case EngineEventKind::LogStart:
        case EngineEventKind::Result:
        case EngineEventKind::Finished:
            return;
        case EngineEventKind::StopDeferred:
            std::fprintf(out_,
                         "{\"event\": \"stopping\", \"waiting_for\": \"restart\", "
                         "\"elapsed_ms\": %lld}\n",
                         ms);
            break;
        case EngineEventKind::StepStarted:
            // The version-area read is not announced as a step. Because of this, step numbers
            // count only printed steps, starting at 1 from the pre-increment of 0.
            if (e.step == EngineStep::ReadVersionArea)
                return;
            std::fprintf(out_,
                         "{\"event\": \"step\", \"number\": %d, \"step\": \"%s\", "
                         "\"elapsed_ms\": %lld}\n",
                         ++step_number_, stepKey(e.step), ms);
            break;
        case EngineEventKind::StepResult:
            std::fprintf(out_,
                         "{\"event\": \"result\", \"step\": \"%s\", \"result\": \"%s\", "
                         "\"elapsed_ms\": %lld",
                         stepKey(e.step), outcomeKey(e.outcome), ms);
            // The area is added for a confirm that did not fail, and for any version-area read.
            if ((e.step == EngineStep::ConfirmImage && !isFailure(e.outcome)) ||
                e.step == EngineStep::ReadVersionArea) {
                std::fprintf(out_, ", \"area\": \"%s\"", areaKey(e.area));
            }
            if (e.step == EngineStep::Download && isFailure(e.outcome))
                std::fprintf(out_, ", \"file_size\": %u, \"position\": %u", e.fileSize, e.position);
            if (e.step == EngineStep::Settings) {
                std::fprintf(out_, ", \"reason\": \"%s\", \"sectors\": %llu",
                             settingsErrorKey(e.settingsError), (unsigned long long)e.sectors);
            }
            // An open failure prints its own reason and detail, so the cause is left out for it.
            if (e.cause != Exchange::Ok && e.outcome != StepOutcome::OpenFail)
                std::fprintf(out_, ", \"cause\": \"%s\"", causeKey(e.cause));
            if (e.outcome == StepOutcome::OpenFail) {
                std::fprintf(out_, ", \"reason\": \"%s\", \"detail\": \"%s\"",
                             openErrorKey(e.openError), jsonEscape(e.detail).c_str());
            }
            if (e.step == EngineStep::Open && e.outcome == StepOutcome::Success) {
                std::fprintf(out_, ", \"path\": \"%s\", \"port\": %s",
                             jsonEscape(e.devicePath).c_str(),
                             jsonStringOrNull(e.devicePort).c_str());
            }
            // seenInstead is called twice: once to test for text and once to print it.
            if (!seenInstead(e).empty())
                std::fprintf(out_, ", \"seen\": \"%s\"", jsonEscape(seenInstead(e)).c_str());
            if (e.outcome == StepOutcome::BackWithOldFirmware) {
                std::fprintf(out_, ", \"version\": \"%s\", \"version_hex\": \"%s\"",
                             versionDecimalText(e.version).c_str(),
                             versionHexText(e.version).c_str());
            }
            std::fputs("}\n", out_);
            break;
        case EngineEventKind::Progress:
            std::fprintf(out_, "{\"event\": \"progress\", \"progress\": %d", e.progress);
            // Byte counts appear only when a total is known (greater than zero). Otherwise the
            // object carries just the progress value.
            if (e.bytesTotal > 0) {
                std::fprintf(out_, ", \"bytes_sent\": %llu, \"bytes_total\": %llu",
                             (unsigned long long)e.bytesSent, (unsigned long long)e.bytesTotal);
            }
            std::fprintf(out_, ", \"elapsed_ms\": %lld}\n", ms);
            break;
        case EngineEventKind::DeviceSelected:
            std::fprintf(out_,
                         "{\"event\": \"device_selected\", \"index\": %d, \"name\": \"%s\", "
                         "\"path\": \"%s\", \"port\": %s}\n",
                         e.deviceIndex, jsonEscape(e.deviceName).c_str(),
                         jsonEscape(e.devicePath).c_str(), jsonStringOrNull(e.devicePort).c_str());
            break;
        case EngineEventKind::Version:
            std::fprintf(out_,
                         "{\"event\": \"version\", \"area\": \"%s\", \"version\": \"%s\", "
                         "\"version_hex\": \"%s\", \"elapsed_ms\": %lld}\n",
                         areaKey(e.area), versionDecimalText(e.version).c_str(),
                         versionHexText(e.version).c_str(), ms);
            break;
    }
    // Flushed after each printed line, so a reader of a pipe sees each event as it happens.
    std::fflush(out_);
}
