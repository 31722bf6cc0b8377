/*
 * Turns a boot record into one line of the report and puts its ending into words. ReportHeader and
 * ReportLine each list the columns by hand, so a column added to one must be added to the other at
 * the same place. Join only puts in commas and the line end, so text that may hold a comma, quote
 * or line break has to go through CsvField first.
 */
#include "BootRecord.h"

#include <cstdio>
#include <vector>

#include "link/platform/EventClock.h"

namespace {

std::string Count(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string DownloadEnding(const BootRecord& r) {
    // A segment may be asked for more than once, so the count can pass the table's size.
    if (r.haveImage && r.segments > 0 && r.asked >= r.segments) {
        return "all segments asked";
    }
    return std::string(r.portLost ? "port lost after " : "stopped after ") +
           Count(r.asked, "segment", "segments");
}

std::string SerialEnding(const BootRecord& r) {
    if (r.recordSent) {
        return r.mode == "erase" ? "erase data sent" : "record sent";
    }
    return std::string(r.portLost ? "port lost" : "stopped") +
           (r.mode == "erase" ? " before the erase data was sent" : " before the record was sent");
}

std::string Seconds(std::chrono::steady_clock::duration d) {
    // 12045 ms gives "12.045"; the padding keeps the zero that would otherwise turn it into 12.45.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    return text;
}

std::string Join(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        line += (i == 0 ? "" : ",") + fields[i];
    }
    return line + "\r\n";
}

} // namespace

std::string CsvField(std::string_view text) {
    std::string field;
    // The apostrophe goes in before the test for quoting, so it ends up inside the quotes: =A1,B1
    // becomes "'=A1,B1".
    if (!text.empty() && std::string_view("=+-@").find(text.front()) != std::string_view::npos) {
        field = "'";
    }
    field.append(text);
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        return field;
    }
    std::string quoted = "\"";
    for (char c : field) {
        quoted += c == '"' ? "\"\"" : std::string(1, c);
    }
    return quoted + "\"";
}

std::string ReportHeader() {
    return Join({"date", "port", "device", "mode", "image", "size", "sha256", "segments asked",
                 "segments in table", "bytes served", "serial record", "ended", "duration (s)"});
}

std::string BootEnding(const BootRecord& r) {
    std::string ending;
    // Three unanswered start frames with a reason read "not acknowledged: no file chosen; 3 start
    // frames".
    if (!r.acknowledged) {
        ending = r.portLost ? "port lost before the acknowledgement" : "not acknowledged";
        if (!r.unanswered.empty()) {
            ending += ": " + r.unanswered;
        }
        if (r.startFrames > 1) {
            ending += "; " + Count(r.startFrames, "start frame", "start frames");
        }
    } else {
        ending = r.mode == "download" ? DownloadEnding(r) : SerialEnding(r);
    }
    if (r.recoveries > 0) {
        ending += "; recovery ran " + (r.recoveries == 1 ? std::string("once")
                                                         : std::to_string(r.recoveries) + " times");
    }
    // Adds the lost port only where the ending does not begin with it: "all segments asked; port
    // lost", but not a second time after "port lost before the record was sent".
    if (r.portLost && r.acknowledged && ending.rfind("port lost", 0) != 0) {
        ending += "; port lost";
    }
    return ending;
}

std::string ReportLine(const BootRecord& r) {
    // Columns that do not apply stay empty instead of 0, so a download that served nothing can be
    // told from a serial box.
    const bool download = r.mode == "download";
    const bool image = download && r.haveImage;
    return Join({FormatLocalTime(r.started, false), CsvField(r.port), CsvField(r.device),
                 CsvField(r.mode), image ? CsvField(r.imageName) : "",
                 image ? std::to_string(r.imageSize) : "", image ? CsvField(r.sha256) : "",
                 download ? std::to_string(r.asked) : "", image ? std::to_string(r.segments) : "",
                 download ? std::to_string(r.bytesServed) : "", CsvField(r.serialRecord),
                 CsvField(BootEnding(r)), Seconds(r.duration)});
}
