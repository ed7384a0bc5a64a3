/*
 * Builds every sentence the window shows, in English or Chinese as each function's bool chooses.
 * The facts arrive in structs from the rule book, the search and the read-back, and field labels
 * come from the caller or through a FieldLabeler. A refusal's English wording is taken from
 * sendRefusalText, while its Chinese wording is composed here by chineseRule and chineseKind. Both
 * the question asked before sending and the read-back report list their fields through
 * differenceLines, which formats each value with shownValue, so values look the same in both
 * messages.
 */
#include "windowtexts.h"

#include "frameconstants.h"
#include "parameterlimits.h"

#include <QJsonValue>
#include <QStringList>

namespace {

// The kind of address, as the rule book tells it.
QString chineseKind(const QString &value)
{
    // Text that does not parse as IPv4 gets its own wording instead of a kind, so callers can pass
    // a refusal's raw value without checking it first.
    const std::optional<quint32> address = ipv4Value(value);
    if (!address)
        return QStringLiteral("不是地址");
    // Host leaves the switch and reaches the return after it. So does any value that no case
    // lists.
    switch (addressKind(*address)) {
    case AddressKind::LimitedBroadcast:
        return QStringLiteral("广播地址");
    case AddressKind::ThisNetwork:
        return QStringLiteral("“本网络”地址（0.x.x.x）");
    case AddressKind::Loopback:
        return QStringLiteral("回环地址（127.x.x.x）");
    case AddressKind::Multicast:
        return QStringLiteral("组播地址（224.0.0.0至239.255.255.255）");
    case AddressKind::Reserved:
        return QStringLiteral("保留地址（240.0.0.0及以上）");
    case AddressKind::Host:
        break;
    }
    return QStringLiteral("主机地址");
}

QString chineseRule(const SendRefusal &refusal)
{
    // An empty value would leave nothing before the message's colon, so a word for "empty value"
    // takes its place. chineseKind below still receives the raw value.
    const QString value = refusal.value.isEmpty() ? QStringLiteral("空值") : refusal.value;
    switch (refusal.rule) {
    // None and NoTarget have no Chinese sentence, and the function returns an empty string for
    // them.
    case SendRule::None:
    case SendRule::NoTarget:
        break;
    case SendRule::NotAnAddress:
        return QStringLiteral("%1 不是地址：需要用点隔开的四个0至255的数，例如192.168.1.10").arg(value);
    case SendRule::NotANumber:
        // NotANumber covers both kinds of numeric field. Only BaudRate gets the baud limits; any
        // other field is worded as a port with the limits PortBottom to PortTop.
        if (refusal.field == ConfigField::BaudRate)
            return QStringLiteral("%1 不是有效的波特率：需要%2至%3的数").arg(value).arg(BaudBottom).arg(BaudTop);
        return QStringLiteral("%1 不是有效的端口：需要%2至%3的数").arg(value).arg(PortBottom).arg(PortTop);
    case SendRule::RandomNeedsClient:
        return QStringLiteral("本地端口0（“随机”）只用于勾选了“随机”的TCP Client模式；需要%1至%2的数")
            .arg(PortBottom)
            .arg(PortTop);
    case SendRule::NotAHost:
        // The kind is judged from the raw value, not the substituted one, so an empty value is
        // called "not an address".
        return QStringLiteral("%1 是%2，不是主机地址").arg(value, chineseKind(refusal.value));
    case SendRule::NetworkAddress:
        // The subnet arrives already formatted in the refusal and is inserted as it stands.
        return QStringLiteral("%1 是子网%2的网络地址，不是主机").arg(value, refusal.subnet);
    case SendRule::BroadcastAddress:
        return QStringLiteral("%1 是子网%2的广播地址，不是主机").arg(value, refusal.subnet);
    case SendRule::MaskNotContiguous:
        return QStringLiteral("%1 不是子网掩码：1必须连续在前，例如255.255.255.0").arg(value);
    case SendRule::MaskWithoutHosts:
        return QStringLiteral("%1 没有留给主机的地址：需要128.0.0.0（/1）至255.255.255.252（/30）的掩码").arg(value);
    case SendRule::OutsideSubnet:
        return QStringLiteral("%1 不在模块的子网%2内：需要0.0.0.0（无网关）或该子网的主机").arg(value, refusal.subnet);
    case SendRule::ModuleItself:
        return QStringLiteral("%1 是模块自己的地址").arg(value);
    case SendRule::RemoteUnset:
        return QStringLiteral("%1 不是远端地址：UDP和TCP Client模式的模块要发送到这个地址").arg(value);
    case SendRule::RemoteNotUnicast:
        return QStringLiteral("%1 不是单个主机：TCP客户端只连接一个主机").arg(value);
    case SendRule::RemoteUnreachable:
        return QStringLiteral("%1 是%2：那里没有可达的对端").arg(value, chineseKind(refusal.value));
    }
    return QString();
}

// A value of the JSON form as the user reads it; a name's bytes when its text shows alike on both sides.
QString shownValue(const QJsonValue &value, const QByteArray &bytes, bool lineFormat)
{
    // Bytes take precedence over the JSON value. When a name's text would look the same on both
    // sides, the caller passes its bytes, and both sides show as hex. For example, bytes 0x41 0x42
    // print as 0x4142.
    if (!bytes.isEmpty())
        return QStringLiteral("0x") + QString::fromLatin1(bytes.toHex());
    // The line-format value is printed as hex padded to at least two digits: 3 gives 0x03 and 27
    // gives 0x1b. Which field this is, the caller decides by comparing its key with
    // LineFormatDifferenceKey.
    if (lineFormat && value.isDouble())
        return QStringLiteral("0x%1").arg(value.toInt(), 2, 16, QLatin1Char('0'));
    if (value.isBool())
        return value.toBool() ? QStringLiteral("on") : QStringLiteral("off");
    // QString::number defaults to the 'g' format with six significant digits, so 9600 prints as
    // 9600 and 0.5 as 0.5.
    if (value.isDouble())
        return QString::number(value.toDouble());
    // Strings pass through unchanged. QJsonValue::toString gives an empty string for null, arrays
    // and objects.
    return value.toString();
}

// One line per field: its label, then the two values as the caller orders them.
QStringList differenceLines(const QVector<FieldDifference> &differences, const FieldLabeler &label, bool chinese,
                            bool reportedFirst)
{
    QStringList lines;
    for (const FieldDifference &difference : differences) {
        const bool lineFormat = difference.key == LineFormatDifferenceKey;
        const QString from = shownValue(difference.from, difference.fromBytes, lineFormat);
        const QString to = shownValue(difference.to, difference.toBytes, lineFormat);
        // With reportedFirst set, the module's reported value (to) is named before the value that
        // was sent (from); readBackText uses this order. Otherwise the line reads old value, then
        // new value.
        if (reportedFirst)
            lines << (chinese ? QStringLiteral("“%1”：设备报告%2，发送的是%3").arg(label(difference.key), to, from)
                              : QStringLiteral("%1: reports %2, sent %3").arg(label(difference.key), to, from));
        else
            lines << (chinese ? QStringLiteral("“%1”：%2 → %3").arg(label(difference.key), from, to)
                              : QStringLiteral("%1: %2 -> %3").arg(label(difference.key), from, to));
    }
    return lines;
}

QString seconds(int ms)
{
    // Milliseconds become seconds with at most three significant digits: 2500 gives 2.5, 10000
    // gives 10 and 1234 gives 1.23.
    return QString::number(ms / 1000.0, 'g', 3);
}

} // namespace

QString sendRefusalMessage(const QString &fieldLabel, const SendRefusal &refusal, bool chinese)
{
    // The two languages get their rule wording from different places: English from sendRefusalText
    // in the rule book, Chinese from chineseRule above.
    if (chinese)
        return QStringLiteral("“%1”：%2。未发送设置。").arg(fieldLabel, chineseRule(refusal));
    return QStringLiteral("\"%1\": %2. Nothing was sent.").arg(fieldLabel, sendRefusalText(refusal));
}

QString refusedKeystrokeMessage(const QString &fieldLabel, std::optional<AcceptedRange> range, const QString &kept,
                                bool chinese)
{
    // A range is present only for a numeric field, and then its bounds are quoted. Without a range
    // the field is an address field, and the address format is described instead.
    if (chinese)
        return range ? QStringLiteral("“%1”未接受该按键：只能输入%2至%3的数。输入框仍为“%4”。")
                           .arg(fieldLabel)
                           .arg(range->bottom)
                           .arg(range->top)
                           .arg(kept)
                     : QStringLiteral("“%1”未接受该按键：地址是用点隔开的四个0至255的数。输入框仍为“%2”。")
                           .arg(fieldLabel, kept);
    return range ? QStringLiteral("\"%1\" refused that keystroke: it takes a number from %2 to %3. The field still "
                                  "holds \"%4\".")
                       .arg(fieldLabel)
                       .arg(range->bottom)
                       .arg(range->top)
                       .arg(kept)
                 : QStringLiteral("\"%1\" refused that keystroke: an address is four numbers from 0 to 255 joined "
                                  "by dots. The field still holds \"%2\".")
                       .arg(fieldLabel, kept);
}

QString addressClashQuestion(const QString &address, const AddressHolder &holder, const QString &target, bool chinese)
{
    if (chinese) {
        // An empty MAC marks the holder as an adapter of this computer, named by its adapter name.
        // Otherwise the holder is a module, named by its MAC and then its name.
        const QString who = holder.macAddress.isEmpty()
            ? QStringLiteral("本机网卡%1").arg(holder.name)
            : QStringLiteral("设备%1（“%2”）").arg(holder.macAddress, holder.name);
        return QStringLiteral("地址%1已被%2使用。两个设备使用同一地址时都无法正常访问。仍然发送到%3吗？")
            .arg(address, who, target);
    }
    const QString who = holder.macAddress.isEmpty()
        ? QStringLiteral("the adapter %1 of this computer").arg(holder.name)
        : QStringLiteral("module %1 (\"%2\")").arg(holder.macAddress, holder.name);
    return QStringLiteral("The address %1 is already that of %2; two holders of one address cannot both be "
                          "reached. Send it to %3 anyway?")
        .arg(address, who, target);
}

QString searchReportText(const SearchOutcome &outcome, bool chinese)
{
    const int answered = outcome.modules;
    const int bad = outcome.badChecksums;
    const quint64 lost = outcome.lostReplies;
    QStringList parts;
    // The first sentence is one of four cases. Modules answered. None answered, no checksum
    // failed, but replies were dropped, so the drop warning below carries the message. None
    // answered and nothing went wrong, which gets advice about the adapter and the frame key. Or
    // none answered while checksums failed, which the bad-checksum block explains. Only the
    // English text chooses between singular and plural.
    if (answered > 0)
        parts << (chinese ? QStringLiteral("%1个设备应答。").arg(answered)
                          : (answered == 1 ? QStringLiteral("1 module answered.")
                                           : QStringLiteral("%1 modules answered.").arg(answered)));
    else if (bad == 0 && lost > 0)
        ; // replies came, but the system dropped them: the warning below says so
    else if (bad == 0)
        parts << (chinese ? QStringLiteral("没有设备应答：请检查网卡是否连到设备所在的网络，以及帧密钥是否与设备一致。")
                          : QStringLiteral("No module answered: check that an adapter is connected to the modules' "
                                           "network and that the frame key is theirs."));
    else
        parts << (chinese ? QStringLiteral("没有设备应答。") : QStringLiteral("No module answered."));
    // Frames that fail the checksum while modules answer correctly are noise on the port (another program, or a
    // module with another key), not a sign that this program's key is wrong.
    if (bad > 0 && answered > 0)
        parts << (chinese
                      ? QStringLiteral("另有%1个来自端口%2的数据报校验失败：网络上有其他程序或使用其他帧密钥的设备。")
                            .arg(bad)
                            .arg(DevicePort)
                      : QStringLiteral("Also %1 datagrams from port %2 failed the checksum: another program, or a "
                                       "module with another frame key, sends there.")
                            .arg(bad)
                            .arg(DevicePort));
    else if (bad > 0)
        parts
            << (chinese
                    ? QStringLiteral("%1个回复校验失败：帧密钥与设备的不一致？").arg(bad)
                    : QStringLiteral("Replies that failed the checksum: %1. Is the frame key the modules'?").arg(bad));
    const int rounds = outcome.rounds;
    // The drop warning takes one of three forms. If the last round found nothing new, its dropped
    // replies are reported for that round. Otherwise the drops are reported after all rounds. If
    // the system counts no drops (dropsCounted false), the list is only said to be possibly
    // incomplete. Counted drops of zero add nothing here.
    if (lost > 0 && outcome.ending == SearchRounds::Ending::NothingNew)
        parts << (chinese ? QStringLiteral(
                                "第%1轮搜索没有发现新设备，因此不再搜索；该轮有%2个回复被系统丢弃，列表可能不完整，"
                                "请再次搜索")
                                .arg(rounds)
                                .arg(lost)
                          : QStringLiteral("Search round %1 found no new module, so the search asked no more; the "
                                           "system dropped %2 replies in it. The list may be incomplete; search "
                                           "again.")
                                .arg(rounds)
                                .arg(lost));
    else if (lost > 0)
        parts << (chinese ? QStringLiteral("搜索%1轮后仍有%2个回复被系统丢弃，列表可能不完整，请再次搜索")
                                .arg(rounds)
                                .arg(lost)
                          : QStringLiteral("Replies the system dropped after %1 search rounds: %2. The list may be "
                                           "incomplete; search again.")
                                .arg(rounds)
                                .arg(lost));
    else if (!outcome.dropsCounted)
        // Windows keeps no count of the replies it dropped: the list cannot be called complete.
        parts << (chinese ? QStringLiteral("本系统不统计被丢弃的回复，列表可能不完整；如缺少模块请再次搜索")
                          : QStringLiteral("This system does not count the replies it drops; the list may be "
                                           "incomplete. Search again if a module is missing."));
    // This reassurance needs drop counts. It can appear together with a drop warning from above,
    // because repeatsDropped and lostReplies are separate fields.
    if (outcome.repeatsDropped > 0 && outcome.dropsCounted)
        parts
            << (chinese
                    ? QStringLiteral(
                          "列表很可能已完整：第%1轮搜索没有发现新设备，因此不再搜索；该轮系统丢弃的%2个回复是重复的。")
                          .arg(rounds)
                          .arg(outcome.repeatsDropped)
                    : QStringLiteral("The list is very likely complete: search round %1 found no new module, so "
                                     "the search asked no more, and the %2 replies the system dropped in it "
                                     "were repeats.")
                          .arg(rounds)
                          .arg(outcome.repeatsDropped));
    // Each sentence carries its own punctuation, so a single space is the only separator. Every
    // path adds at least one part, since a silent first case requires lost > 0.
    return parts.join(QLatin1Char(' '));
}

QString sharedMacNote(const QString &mac, const QString &firstSource, const QString &secondSource, bool chinese)
{
    return chinese ? QStringLiteral("MAC地址%1被两个设备使用：%2 和 %3；设置会同时改变两个设备")
                         .arg(mac, firstSource, secondSource)
                   : QStringLiteral("MAC %1 answers from two addresses, %2 and %3: configuring it changes both")
                         .arg(mac, firstSource, secondSource);
}

QString listFullNote(int capacity, bool chinese)
{
    return chinese ? QStringLiteral("列表最多显示%1个设备，已满；其他应答的设备未列出").arg(capacity)
                   : QStringLiteral("The list holds at most %1 modules and is full; further modules that answered "
                                    "are not listed.")
                         .arg(capacity);
}

QString selectedText(const QString &mac, const QString &sourceIp, bool chinese)
{
    return chinese ? QStringLiteral("已选择%1（%2）：“设置”将发送到这个设备").arg(mac, sourceIp)
                   : QStringLiteral("Selected %1 (%2): Configure goes to this module.").arg(mac, sourceIp);
}

QString sendingFailedText(const QString &errorText, bool chinese)
{
    return chinese ? QStringLiteral("发送失败：%1").arg(errorText)
                   : QStringLiteral("Sending failed: %1").arg(errorText);
}

QString frameKeyInvalidText(const QString &origin, const QString &problem, bool chinese)
{
    // The origin and the problem are the caller's words and are inserted unchanged.
    return chinese ? QStringLiteral("帧密钥无效（来自%1：%2），不能搜索或设置设备").arg(origin, problem)
                   : QStringLiteral("The frame key from %1 is not usable (%2): modules can be neither searched nor "
                                    "configured")
                         .arg(origin, problem);
}

QString devicePortUnusableText(bool chinese)
{
    // DevicePort is the same port that searchReportText names for checksum failures.
    return chinese
        ? QStringLiteral("无法使用UDP端口%1，不能搜索或设置设备").arg(DevicePort)
        : QStringLiteral("Cannot use UDP port %1: modules can be neither searched nor configured").arg(DevicePort);
}

QString askingForValuesText(const QString &mac, bool chinese)
{
    return chinese ? QStringLiteral("正在询问%1当前的参数，然后发送设置…").arg(mac)
                   : QStringLiteral("Asking %1 for its current values before sending…").arg(mac);
}

QString noAnswerBeforeSendingText(const QString &mac, int waitedMs, bool chinese)
{
    // The wait is shown through seconds(), so 3000 ms reads as 3 s.
    return chinese
        ? QStringLiteral("未发送设置：%1在%2秒内没有报告它当前的参数，请重新搜索").arg(mac, seconds(waitedMs))
        : QStringLiteral("Nothing was sent: %1 did not report its current values within %2 s; search "
                         "again.")
              .arg(mac, seconds(waitedMs));
}

QString changedElsewhereQuestion(const QString &mac, const QVector<FieldDifference> &changes, const FieldLabeler &label,
                                 bool chinese)
{
    // Passing false gives lines that read from → to, in the order the caller's FieldDifference
    // holds, one line per field.
    const QStringList lines = differenceLines(changes, label, chinese, false);
    // The list sits between the statement and the question on lines of its own, so each changed
    // field gets a line.
    return chinese
        ? QStringLiteral(
              "表单载入后，%1的以下参数已被改变（表单仍显示原值）：\n%2\n仍按表单发送，把这些参数改回原值吗？")
              .arg(mac, lines.join(QLatin1Char('\n')))
        : QStringLiteral("Since the form was loaded, %1 has changed (the form still shows the old values):\n"
                         "%2\nSend the form all the same, setting these back to the old values?")
              .arg(mac, lines.join(QLatin1Char('\n')));
}

QString changedElsewhereNothingSentText(const QString &mac, bool chinese)
{
    return chinese ? QStringLiteral("未发送设置：%1的参数已在别处改变；点击它的行载入当前参数").arg(mac)
                   : QStringLiteral("Nothing was sent: %1 was changed elsewhere; click its row to load its current "
                                    "values.")
                         .arg(mac);
}

QString sentWaitingText(const QString &mac, bool chinese)
{
    return chinese ? QStringLiteral("设置已发送到%1，正在等待它的应答…").arg(mac)
                   : QStringLiteral("Configuration sent to %1; waiting for its answer…").arg(mac);
}

QString readBackText(const QString &mac, bool answered, const QVector<FieldDifference> &differences, int waitedMs,
                     const FieldLabeler &label, bool chinese)
{
    // No answer is checked before the differences, because an empty difference list means
    // confirmation only when the module answered.
    if (!answered)
        return chinese
            ? QStringLiteral("未确认：设置%1后%2秒内没有应答，请重新搜索查看其参数").arg(mac, seconds(waitedMs))
            : QStringLiteral("Not confirmed: %1 did not answer within %2 s after Configure; search again "
                             "to see its values.")
                  .arg(mac, seconds(waitedMs));
    if (differences.isEmpty())
        return chinese ? QStringLiteral("已确认：%1现在报告的参数与发送的一致").arg(mac)
                       : QStringLiteral("Confirmed: %1 now reports the values sent.").arg(mac);
    // Passing true names the reported value first. The lines are joined with semicolons inside one
    // sentence, not put on separate lines as in the changed-elsewhere question.
    const QStringList lines = differenceLines(differences, label, chinese, true);
    return chinese ? QStringLiteral("未确认：%1报告的参数与发送的不同：%2。").arg(mac, lines.join(QStringLiteral("；")))
                   : QStringLiteral("Not confirmed: %1 reports other values than sent: %2.")
                         .arg(mac, lines.join(QStringLiteral("; ")));
}

QString ownSettingNote(const QString &ownValue, bool chinese)
{
    return chinese ? QStringLiteral("设备当前的设置（%1），其他选项都不能发送它").arg(ownValue)
                   : QStringLiteral("The module's own setting (%1); no other item sends it").arg(ownValue);
}

QString messageTitle(MessageTitle title, bool chinese)
{
    // Error has no case of its own. It falls through to the return after the switch, which also
    // catches any value outside the enumerators.
    switch (title) {
    case MessageTitle::Error:
        break;
    case MessageTitle::NotConfirmed:
        return chinese ? QStringLiteral("未确认") : QStringLiteral("Not confirmed");
    case MessageTitle::ChangedElsewhere:
        return chinese ? QStringLiteral("参数已在别处改变") : QStringLiteral("Changed elsewhere");
    case MessageTitle::AddressInUse:
        return chinese ? QStringLiteral("地址冲突") : QStringLiteral("Address in use");
    }
    return chinese ? QStringLiteral("错误") : QStringLiteral("Error");
}
