#pragma once

#include "devicerecord.h"
#include "receivefilter.h"
#include "repeatedreplies.h"

#include <QByteArray>

#include <atomic>

struct ArrivedDatagram;

// What the device port made of one datagram before a search sees it.
struct Verdict {
    DatagramKind kind = DatagramKind::WrongLength;
    // A module's reply heard before, byte for byte from the same sender and adapter, since the search began: it
    // carries nothing new and is neither decrypted again nor decoded.
    bool repeat = false;
    QByteArray plainFrame; // a new reply's 64 decrypted bytes (checksum checked)
    DeviceRecord reply; // a new reply decoded, with the address it came from and its adapter
};

// Judges datagrams heard on the device port: decrypts and checks each with the installed frame key, decodes each
// new module reply, and knows a repeated reply by its bytes. The endpoint runs it on a thread of its own, so that
// neither the reader (which must keep up with the wire) nor the window's thread (which must stay responsive) pays
// for the cipher and the decoding. One thread judges; any thread may ask it to forget.
class ReplyJudge
{
public:
    // Writes the datagram's diagnostic lines (datagramLog) as it goes.
    Verdict judge(const ArrivedDatagram &datagram);
    // A new search has heard nothing: what is judged from now on is a repeat only of what it hears.
    void forgetReplies() { forgetting.store(true, std::memory_order_release); }

private:
    RepeatedReplies heard; // touched by the judging thread only
    std::atomic<bool> forgetting {false};
};
