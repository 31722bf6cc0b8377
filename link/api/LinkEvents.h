#pragma once
// What happened on the line, told to whoever keeps account of it: a progress
// display, the report of boxes served, the decoded protocol log. The engine
// tells every listener on its worker thread, in the order things happen; a
// listener must not block (no prompt, no waiting for the window) and must not
// call back into the engine.
//
// Every method has an empty body so that a listener overrides only what it
// keeps account of.

#include <cstdint>
#include <string>

#include "AnswerKind.h"
#include "FrameEvent.h"
#include "LinkTypes.h"
#include "WriteResult.h"

// What became of the port, as the engine found it.
enum class PortEventKind {
    Opened, // the engine found the port open (at start, after Connect, after a return)
    Closed, // the port was closed on purpose (Disconnect, the program stopping)
    Lost,   // the device went away; the detail says why
};

// The loader image being served, as a person checks which build went into a box.
struct ImageIdentity {
    std::string path;      // as the engine opened it
    std::string name;      // the file name without its folders
    uint64_t size = 0;     // bytes
    uint32_t segments = 0; // entries in its segment table
    std::string sha256;    // 64 lower-case hex digits
};

class ILinkEvents {
public:
    virtual ~ILinkEvents() = default;

    // A whole frame of the current mode was read; bytes points at its first
    // byte (the STX) and holds event.length bytes. Told before it is answered.
    virtual void OnFrame(LinkMode /*mode*/, const FrameEvent& /*event*/, const uint8_t* /*bytes*/) {
    }

    // Console text shown in the view, as it was shown.
    virtual void OnText(const uint8_t* /*text*/, uint32_t /*length*/) {}

    // A damaged frame: count bytes from its STX, and why it is not a frame.
    virtual void OnDamaged(LinkMode /*mode*/, const uint8_t* /*bytes*/, uint32_t /*count*/,
                           NotFrameReason /*reason*/) {}

    // The download recovery runs for the damaged frame just told.
    virtual void OnRecovery() {}

    // The line was purged; drained bytes were read out of the driver first
    // (into the capture file) and are not parsed.
    virtual void OnPurge(uint32_t /*drained*/) {}

    // An answer of kind went to the port; result says how much of length the
    // port took.
    virtual void OnWrite(AnswerKind /*kind*/, const uint8_t* /*bytes*/, uint32_t /*length*/,
                         const WriteResult& /*result*/) {}

    // The loader image for this start frame is loaded; changed when it is not
    // the image served at the previous start frame of this run.
    virtual void OnImage(const ImageIdentity& /*image*/, bool /*changed*/) {}

    // A serial-number record was taken for this STB and written to the ledger
    // ("1000017,7"); ordinal counts from 1 in a list of total.
    virtual void OnSerialRecord(const std::string& /*record*/, size_t /*ordinal*/,
                                size_t /*total*/) {}

    // The engine found the port opened, closed or gone; detail is the port's
    // name (Opened) or why it went (Lost).
    virtual void OnPortEvent(PortEventKind /*kind*/, const std::string& /*detail*/) {}

    // A pass over the bytes read is done: its frames are answered, so what a
    // listener has gathered may go to a file now without holding an answer up.
    virtual void OnPassDone() {}
};
