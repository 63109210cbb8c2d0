/*
 * Builds one production record line per device run. RecordImage::of summarises the image once.
 * RunRecord::take folds the device's engine events into its fields as they arrive. line then joins
 * those fields with the device's listed strings, the current UTC time and the host into one JSON
 * object ending in a newline. appendRecordLine hands that line to the shared record file, with a
 * give-up rule that applies only after a stop.
 */
#include "run_record.h"

#include <chrono>
#include <optional>

#include "bytes.h"
#include "json_text.h"
#include "sha256.h"
#include "step_labels.h"
#include "version_text.h"

namespace {

std::string jsonText(const std::string& v) {
    return "\"" + jsonEscape(v) + "\"";
}


// When the build defines no KELTODFU_VERSION, the record shows an empty string here, not null.
std::string keltodfuVersion() {
#ifdef KELTODFU_VERSION
    return KELTODFU_VERSION;
#else
    return "";
#endif
}

}  // namespace

RecordImage RecordImage::of(const std::string& path, const DfuProgram& image) {
    RecordImage r;
    // Both slash kinds count as folder separators, so "fw\\v2/app.bin" gives the name "app.bin".
    const size_t slash = path.find_last_of("/\\");
    r.name = slash == std::string::npos ? path : path.substr(slash + 1);
    r.size = image.file_datas.size();
    r.version = versionDecimalText(image.dfu_head.ih_ver.toBytes());
    r.versionHex = versionHexText(image.dfu_head.ih_ver.toBytes());
    uint8_t digest[SHA256_SIZE];
    // If hashing fails, sha256 stays empty and the record shows an empty string.
    if (::sha256(image.file_datas.data(), image.file_datas.size(), digest)) {
        for (uint8_t b : digest)
            r.sha256 += strFormat("%02x", b);
    }
    return r;
}

std::string isoUtcTime(int64_t seconds) {
    // Days to a civil date (proleptic Gregorian), without the C library's
    // shared state, so that station workers may call it at once.
    int64_t days = seconds / 86400;
    // C++ division truncates toward zero, so negative seconds are floored by hand. For -1, days is
    // 0 and rest is -1; after the fix rest is 86399 and days is -1, which prints
    // 1969-12-31T23:59:59Z.
    int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // The day count is moved so that each year starts on 1 March inside a 400-year era of 146097
    // days. February then ends the year, and its leap day needs no special case.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // In this March-based count, January and February belong to the year before, so they add one
    // to the year.
    const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    return strFormat("%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", (long long)y, (long long)m,
                     (long long)d, (long long)(rest / 3600), (long long)(rest / 60 % 60),
                     (long long)(rest % 60));
}

void RunRecord::take(const EngineEvent& e) {
    // Every event carries the run's elapsed time, so the last event taken sets the duration
    // written.
    duration_ms_ = e.elapsedMs;
    switch (e.kind) {
        case EngineEventKind::StepStarted:
            // From here on, Version events no longer count as the versions from before the update.
            if (e.step == EngineStep::EnterDfu)
                downloading_ = true;
            break;
        case EngineEventKind::StepResult:
            if (e.step == EngineStep::Open && e.outcome == StepOutcome::Success) {
                path_ = e.devicePath;
                port_ = e.devicePort;
            }
            // A refused open (busy, no access) names the interface it refused,
            // at its port as listed.
            if (e.step == EngineStep::Open && e.outcome == StepOutcome::OpenFail &&
                !e.devicePath.empty()) {
                path_ = e.devicePath;
                // The refusing event gives only the path. The port comes from the list taken
                // before the run, and keeps its old value when no entry matches.
                for (const DeviceEntry& d : devices_.entries()) {
                    if (d.path == e.devicePath)
                        port_ = d.port;
                }
            }
            if (e.step == EngineStep::WaitRestart && e.outcome == StepOutcome::Success) {
                after_ = image_.version;
                after_hex_ = image_.versionHex;
            }
            // Any cause but NotSent means the restart request went out, even when its answer
            // failed.
            if (e.step == EngineStep::Restart && e.cause != Exchange::NotSent)
                restart_sent_ = true;
            if (e.outcome == StepOutcome::BackWithOldFirmware) {
                after_ = versionDecimalText(e.version);
                after_hex_ = versionHexText(e.version);
            }
            // A failed read of the versions before the update only informs.
            if (failureWeight(e) > failed_weight_ && e.step != EngineStep::ReadVersionArea) {
                failed_step_ = stepKey(e.step);
                failed_outcome_ = outcomeReason(e);
                failed_weight_ = failureWeight(e);
            }
            break;
        case EngineEventKind::Version:
            if (!downloading_)
            {
                // Only the area code's lowest bit picks the slot: slot 0 is written as controller
                // and slot 1 as app.
                before_[e.area & 1] = versionDecimalText(e.version);
                before_hex_[e.area & 1] = versionHexText(e.version);
            }
            break;
        case EngineEventKind::LogStart:
        case EngineEventKind::Progress:
        case EngineEventKind::DeviceSelected:
        case EngineEventKind::Result:
        case EngineEventKind::StopDeferred:
        case EngineEventKind::Finished:
            break;
    }
}

std::string RunRecord::line(const std::string& result, const std::string& reason) const {
    std::string serial, manufacturer, product;
    // The last listed entry with the run's path supplies these strings. With no matching entry
    // they stay empty and print as null.
    for (const DeviceEntry& d : devices_.entries()) {
        if (d.path == path_) {
            serial = d.serial;
            manufacturer = d.manufacturer;
            product = d.product;
        }
    }
    // The time is taken when the line is made, not when the run started.
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    std::string l = "{\"time\": " + jsonText(isoUtcTime(now));
    l += ", \"host\": " + jsonText(platform::hostName());
    l += ", \"keltodfu\": " + jsonText(keltodfuVersion());
    l += ", \"image\": {\"name\": " + jsonText(image_.name) +
         strFormat(", \"size\": %llu", (unsigned long long)image_.size) +
         ", \"version\": " + jsonText(image_.version) +
         ", \"version_hex\": " + jsonText(image_.versionHex) +
         ", \"sha256\": " + jsonText(image_.sha256) +
         "}";
    l += ", \"device\": {\"path\": " + jsonStringOrNull(path_) +
         ", \"port\": " + jsonStringOrNull(port_) + ", \"serial\": " + jsonStringOrNull(serial) +
         ", \"manufacturer\": " + jsonStringOrNull(manufacturer) +
         ", \"product\": " + jsonStringOrNull(product) + "}";
    l += ", \"before\": {\"controller\": " + jsonStringOrNull(before_[0]) +
         ", \"app\": " + jsonStringOrNull(before_[1]) +
         ", \"controller_hex\": " + jsonStringOrNull(before_hex_[0]) +
         ", \"app_hex\": " + jsonStringOrNull(before_hex_[1]) + "}";
    // The version the restarted device came back with: the image's, or
    // its old one when it came back at its port without the image.
    l += ", \"after\": " + jsonStringOrNull(after_);
    l += ", \"after_hex\": " + jsonStringOrNull(after_hex_);
    // A stopped run whose restart went out may still have given the device the image.
    l += std::string(", \"restart_sent\": ") + (restart_sent_ ? "true" : "false");
    l += ", \"result\": " + jsonText(result);
    // On success the failed step and reason print as null, even if a weight-1 failure was
    // recorded.
    l += ", \"failed_step\": " + jsonStringOrNull(result == "success" ? "" : failed_step_);
    // A reason passed by the caller takes the place of the recorded outcome text.
    const std::string why = reason.empty() ? failed_outcome_ : reason;
    l += ", \"reason\": " + jsonStringOrNull(result == "success" ? "" : why);
    // The trailing newline keeps each record on its own line of the shared file.
    l += strFormat(", \"duration_ms\": %lld}\n", (long long)duration_ms_);
    return l;
}

bool appendRecordLine(platform::RecordFile& file, const std::string& line,
                      const std::function<bool()>& stopping, std::string& error) {
    // After a stop another program's lock is waited for a moment only. The
    // moment counts from the first look at its lock: the turns of this
    // program's own workers before it do not use it up.
    std::optional<std::chrono::steady_clock::time_point> since;
    const auto giveUp = [&since, &stopping] {
        // Before a stop, or with no stopping callback at all, the wait is never cut short.
        if (!stopping || !stopping())
            return false;
        const auto now = std::chrono::steady_clock::now();
        // The first call made after the stop starts the one-second allowance. Calls made before
        // the stop do not start it.
        if (!since)
            since = now;
        return now - *since > std::chrono::seconds(1);
    };
    return file.append(line, error, giveUp);
}
