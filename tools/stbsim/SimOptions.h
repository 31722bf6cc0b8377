#pragma once
// The simulator's command line: which line, which script, which checks, which
// misbehaviour, or one of the two generators. Every number is range-checked.

#include <cstdint>
#include <string>
#include <vector>

// Download, Serial and Erase play an STB; Silent, Flood and Timing measure the PC.
enum class SimMode { Download, Serial, Erase, Silent, Flood, Timing };

// Switches that make the simulated STB misbehave on purpose.
struct Misbehaviour {
    bool split = false;         // cut every frame at one random point
    bool splitBytes = false;    // write every frame one byte at a time
    int splitPauseMs = 30;      // pause between the pieces of a frame
    int paceBaud = 0;           // 0: no pacing; otherwise 10 bits per byte at this speed
    uint32_t damageRequest = 0; // 1-based data request sent once with a wrong ETX; 0: none
    int damagePauseMs = 1000;   // wait after the damaged request before asking again
    bool noise = false;         // a few random non-STX bytes between frames
    bool strayStx = false;      // an STX and 'x' (no command) before every text and frame
    bool dot = false;           // a progress dot 1.5-3 ms before every request
    uint32_t seed = 1;          // for the split points and the noise
};

struct SimOptions {
    // Line.
    std::string device;
    bool pty = false;
    std::string linkPath;
    int baud = 115200;        // --device only
    std::string sentPath;     // every byte written to the line, appended as written
    std::string receivedPath; // every byte read from the line, appended as read
    bool waitPc = false;      // stay silent until the PC has sent a byte
    bool waitOpen = false;    // stay silent until a program has opened the pty's slave
    uint32_t replugEvery = 0; // --pty: a new pty after every this many STBs; 0: never

    // Script.
    SimMode mode = SimMode::Download;
    uint32_t count = 1; // STBs (boots) in a row
    int durationMs = 0; // nonzero: STBs in a row until this much time has passed (not --count)
    std::string console = "STB boot loader v1.0\r\nFlash check ... ok\r\n";
    int timeoutMs = 120000;     // wait for the start acknowledgement
    int lingerMs = 0;           // keep the line open this long after the script
    int retryMs = 2000;         // start frame re-sent this often until acknowledged
    int replyTimeoutMs = 10000; // any other reply: longest silence
    int toleranceSeconds = 5;
    bool haveImageSize = false;
    uint32_t imageSize = 0;
    std::string expectPath; // download: the image the PC serves; serial: the list it reads
    std::string outPath;
    bool verbose = false;
    Misbehaviour misbehave;

    // Measuring scripts.
    int benchMs = 30000;      // silent, flood: how long
    int floodRate = 25600;    // flood: bytes a second (256000 bit/s)
    int chunkUs = 1000;       // flood: bytes due are handed over this often
    uint32_t requests = 2000; // timing: time requests back to back
    int floodBeforeMs = 0;    // timing: console text for this long, 1 ms before each request

    // Generators.
    std::string makeImage;
    uint32_t blocks = 4;
    bool shortFields = false;
    int dataSize = -1; // -1: the generator's varied lengths
    std::string makeList;
    uint32_t records = 3;
    int32_t first = 1000001;
    int32_t second = 7;
};

enum class ParseResult { Run, Help, Version, Bad };

// Parses the arguments after the program name. On Bad, *error says why.
ParseResult ParseSimOptions(const std::vector<std::string>& args, SimOptions* options,
                            std::string* error);

// The text printed for --help.
std::string SimUsage();

// Turns \r \n \t \\ and \xHH in console text into bytes; false for a bad escape.
bool UnescapeConsoleText(const std::string& text, std::string* bytes, std::string* error);
