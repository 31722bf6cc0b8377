#pragma once
// One box served, as the report keeps it, and its line in the report: comma
// separated values as RFC 4180 writes them (CRLF line ends, a field with a
// comma, quote or line break in double quotes, quotes doubled), so the file
// opens in a spreadsheet as it is.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

struct BootRecord {
    std::chrono::system_clock::time_point started; // the start frame
    std::string port;                              // "COM1"
    std::string device;                            // "/dev/ttyUSB0"
    std::string mode;                              // "download", "serial" or "erase"
    bool acknowledged = false;
    uint32_t startFrames = 1; // the box repeats its start frame until it is acknowledged
    std::string unanswered;   // why its start frame was not answered ("no file chosen")

    bool haveImage = false; // download: the image's identity was told
    std::string imageName;
    uint64_t imageSize = 0;
    std::string sha256;
    uint32_t segments = 0; // in the image's table
    uint32_t asked = 0;    // data requests answered from the image
    uint64_t bytesServed = 0;

    std::string serialRecord; // serial: "1000017,7"
    bool recordSent = false;  // serial or erase: the data reply went out whole

    uint32_t recoveries = 0;
    bool portLost = false;
    std::chrono::steady_clock::duration duration{}; // start acknowledgement to the last answer
};

// The header line, CRLF included.
std::string ReportHeader();

// The record's line, CRLF included; its date in local time.
std::string ReportLine(const BootRecord& record);

// How the boot ended, in words: "all segments asked", "stopped after 3
// segments; recovery ran 2 times", "port lost before the record was sent".
std::string BootEnding(const BootRecord& record);

// One field as RFC 4180 writes it. A text that begins with = + - @ would be
// taken by a spreadsheet for a formula: a leading apostrophe keeps it text.
std::string CsvField(std::string_view text);
