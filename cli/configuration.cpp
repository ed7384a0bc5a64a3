/*
 * Steps shared by the configuring commands: the send-rule help, the --allow-duplicate and --expect
 * options, collecting who holds which address, and judging clashes. It builds configuration
 * frames, sends them one at a time or paced, reads them back and words the differences. Each frame
 * is built from the wanted record, and only the fields that differ from the reported one are
 * judged. Sends go through the session's DeviceEndpoint, with flushSends before and after, so that
 * the errors collected belong to this send. readBack then searches until the modules report what
 * they were sent.
 */
#include "configuration.h"

#include "configframe.h"
#include "deviceendpoint.h"
#include "fieldchanges.h"
#include "frameconstants.h"
#include "framelayout.h"
#include "moduleenums.h"
#include "modulejson.h"
#include "modulereport.h"
#include "output.h"
#include "readback.h"
#include "session.h"

#include <QJsonObject>
#include <QThread>
#include <QVector>

namespace {

// Configuration frames for many modules: this many at a time, then a pause.
constexpr int PacedGroup = 16;
// With 40 valid frames, flushes and 2 ms pauses follow the 16th and 32nd, and a last flush follows
// the 40th.
constexpr int PacedPauseMs = 2;

const QLatin1String AllowDuplicateOption("allow-duplicate");

// An empty macAddress marks one of this computer's adapters rather than a module.
QString holderText(const AddressHolder &holder)
{
    if (holder.macAddress.isEmpty())
        return QStringLiteral("the adapter %1 of this computer").arg(holder.name);
    return holder.name.isEmpty() ? QStringLiteral("module %1").arg(holder.macAddress)
                                 : QStringLiteral("module %1 (\"%2\")").arg(holder.macAddress, holder.name);
}

} // namespace

QString sendRulesHelp()
{
    return QStringLiteral(
        "What a module may be sent (only the values that change are judged; what the module\n"
        "reported and nobody changed goes back as reported, and a reported value that breaks a\n"
        "rule is pointed out in a warning):\n"
        "  ip           a host address: not 0.x.x.x, 127.x.x.x, 224.0.0.0 or above, nor the\n"
        "               network or broadcast address of the mask in force\n"
        "  mask         ones first without a gap, /1 to /30 (128.0.0.0 to 255.255.255.252)\n"
        "  gateway      0.0.0.0 (none) or a host of the module's subnet other than the module\n"
        "  remote-ip    udp: any address but 0.x.x.x, 127.x.x.x, 240.0.0.0 to 255.255.255.254\n"
        "               and the module's own (broadcast and multicast reach many peers);\n"
        "               tcp-client: one host other than the module; unused by the servers\n"
        "  local-port   1 to 65535, or random (0) in mode tcp-client\n"
        "  remote-port  1 to 65535;  baud  100 to 2000000\n"
        "A new static ip that another listed module or an adapter of this computer already\n"
        "has is refused as a conflict (exit status %1) unless --allow-duplicate is given.\n")
        .arg(ExitStatus::Conflict);
}

void addAllowDuplicateOption(CommandLine &commandLine)
{
    commandLine.addOption(QCommandLineOption(
        AllowDuplicateOption, QStringLiteral("Send a static IP address that another module or an adapter already "
                                             "has (by default refused, exit status %1).")
                                  .arg(ExitStatus::Conflict)));
}

bool allowsDuplicate(const CommandLine &commandLine)
{
    return commandLine.isSet(AllowDuplicateOption);
}

void addAddressSearchExpectOption(CommandLine &commandLine)
{
    Session::addExpectOption(commandLine, QStringLiteral("With a new static address: the search that compares it with "
                                                         "every module ends once this many modules answered (by "
                                                         "default it takes its whole --timeout)."));
}

// Adapters come first, then every module the session annotates from the search.
QList<AddressHolder> addressHolders(const Session &session, const FoundModules &found)
{
    QList<AddressHolder> holders = adapterAddressHolders(session.searchAdapters());
    session.forEachAnnotated(found, [&holders](const FoundModule &module) {
        holders.append({module.record.localIp, module.record.macAddress, module.record.deviceName});
    });
    return holders;
}

std::optional<Failure> judgeAddressClash(const QList<AddressHolder> &holders, const DeviceRecord &reported,
                                         const DeviceRecord &wanted, bool allowDuplicate)
{
    const std::optional<AddressHolder> clash = findAddressClash(reported, wanted, holders);
    if (!clash)
        return std::nullopt;
    const QString message = QStringLiteral("%1: the address %2 is already that of %3")
                                .arg(wanted.macAddress, wanted.localIp, holderText(*clash));
    // With the option, the clash is only warned about and the send goes ahead.
    if (allowDuplicate) {
        printWarning(message + QStringLiteral("; sending it anyway (--allow-duplicate)"));
        return std::nullopt;
    }
    return Failure {ExitStatus::Conflict,
                    message + QStringLiteral("; nothing was sent (--allow-duplicate sends it anyway)")};
}

bool changesStaticAddress(const QStringList &keys)
{
    // Either key may give the module a new static address, so either one widens the search to
    // every module.
    return keys.contains(QStringLiteral("ip")) || keys.contains(QStringLiteral("ip-type"));
}

std::optional<Failure> sendConfiguration(Session &session, const DeviceRecord &record, const DeviceRecord &reported)
{
    // fieldsChangedFrom limits the checks to the fields that differ from the report. A bad value
    // is refused before the endpoint is touched.
    const ConfigFrame frame = buildConfigFrame(record, timeSeededFiller(), fieldsChangedFrom(reported, record));
    if (frame.invalidField != ConfigField::None)
        return Failure {ExitStatus::RefusedValue,
                        QStringLiteral("%1: \"%2\" cannot be sent: %3")
                            .arg(record.macAddress, moduleKey(frame.invalidField), sendRefusalText(frame.refusal))};
    session.deviceEndpoint().flushSends(); // what failed before is not this frame's fault
    session.deviceEndpoint().sendBroadcast(frame.bytes, record.interfaceIndex);
    const QStringList sendErrors = session.deviceEndpoint().flushSends();
    // With a single frame, any send error means it did not leave, hence !sendErrors.isEmpty() as
    // the whole-failure flag.
    return session.judgeSends(sendErrors, !sendErrors.isEmpty(),
                              QStringLiteral("the configuration frame for %1").arg(record.macAddress));
}

std::optional<Failure> sendConfigurations(Session &session, const QList<QPair<DeviceRecord, DeviceRecord>> &frames,
                                          QStringList *notSent)
{
    DeviceEndpoint &endpoint = session.deviceEndpoint();
    endpoint.flushSends(); // what failed before is not these frames' fault
    QStringList sendErrors;
    int sent = 0;
    for (const auto &frame : frames) {
        const ConfigFrame built
            = buildConfigFrame(frame.first, timeSeededFiller(), fieldsChangedFrom(frame.second, frame.first));
        // A refused frame is listed in *notSent and does not count toward sent or the pacing.
        if (built.invalidField != ConfigField::None) {
            *notSent << frame.first.macAddress;
            continue;
        }
        endpoint.sendBroadcast(built.bytes, frame.first.interfaceIndex);
        // Every module hears every frame: a burst would outrun the receive queue of a module, or of a simulator
        // standing in for many, so the frames leave in small groups, each gone before the next.
        if (++sent % PacedGroup == 0) {
            sendErrors += endpoint.flushSends();
            QThread::msleep(PacedPauseMs);
        }
    }
    sendErrors += endpoint.flushSends();
    // It counts as a total failure only when the errors number at least the frames sent. Fewer
    // errors are judged as single failed copies.
    return session.judgeSends(sendErrors, sent > 0 && sendErrors.size() >= sent,
                              QStringLiteral("%1 configuration frames").arg(sent));
}

QHash<QString, QStringList> readBack(Session &session, const QList<DeviceRecord> &sent, int verifyMs)
{
    // differences is handed over as the way to compare each sent record with its reply.
    return searchUntilReported(session.deviceEndpoint(), readBackPlan(session.searchPlan(), verifyMs), sent,
                               differences);
}

QStringList differences(const DeviceRecord &sent, const DeviceRecord &reported)
{
    QStringList found;
    for (const ShownChange &change : shownChanges(readBackDifferences(sent, reported)))
        found << QStringLiteral("%1: reports %2, sent %3").arg(change.key, change.to, change.from);
    return found;
}

QStringList changes(const DeviceRecord &before, const DeviceRecord &after)
{
    QStringList found;
    for (const ShownChange &change : shownChanges(fieldDifferences(before, after, true)))
        found << QStringLiteral("%1: %2 -> %3").arg(change.key, change.from, change.to);
    return found;
}

QString defaultVerifySeconds()
{
    // Integer division, so whole seconds only: 2500 ms would show as "2".
    return QString::number(ReadBackMs / 1000);
}
