#include "replyjudge.h"

#include "arriveddatagram.h"
#include "receivepath.h"
#include "senderaddress.h"

Verdict ReplyJudge::judge(const ArrivedDatagram &datagram)
{
    if (forgetting.exchange(false, std::memory_order_acq_rel))
        heard.clear();
    Verdict verdict;
    // A module answering a repeated request was heard already; its reply is known by its bytes, undecrypted.
    if (heard.isRepeat(datagram)) {
        verdict.kind = DatagramKind::Reply;
        verdict.repeat = true;
        return verdict;
    }
    ReceivedDatagram received = hearDatagram(datagram);
    verdict.kind = received.kind;
    if (verdict.kind != DatagramKind::Reply)
        return verdict;
    heard.rememberReply(datagram);
    verdict.reply = decodeModuleReply(received.plainFrame, sourceIpText(datagram), qMax(datagram.interfaceIndex, 0));
    verdict.plainFrame = std::move(received.plainFrame);
    return verdict;
}
