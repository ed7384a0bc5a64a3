#pragma once

#include "configframe.h"
#include "devicerecord.h"
#include "modulelist.h"
#include "modulequery.h"
#include "modulesearch.h"
#include "receivepath.h"

#include <QList>
#include <QMainWindow>
#include <QSet>
#include <QString>

#include <functional>

struct ArrivedDatagram;
struct Verdict;
class DeviceEndpoint;
class QComboBox;
class QModelIndex;

namespace Ui {
class MainWindow;
}

// The tool's one window: the list of modules found by the search, the parameter form of the selected
// module and the commands that act on it.
class MainWindow : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY(MainWindow)

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // How long the window waits for a module to answer: for its current values before "Configure" sends, and for
    // the read-back after.
    void setModuleAnswerTimeoutMs(int ms) { query->setTimeoutMs(ms); }

    // What the window holds besides its widgets, for tools that drive it (tests, kestrel-bench).
    // Port 1500 as the window hears it.
    DeviceEndpoint &devicePort() const { return *udpSocket; }
    // The modules listed since the last search: element i is shown in table row i + 1.
    const ModuleList &listedModules() const { return deviceList; }
    // One datagram as the device port hands it over, with its verdict: what the window does with each it takes.
    void receiveDatagram(const ArrivedDatagram &datagram, const Verdict &verdict);
    // The highlighted module as "Configure" would send it now: its record with the form's values.
    DeviceRecord formRecord() const;
    // The most modules the list holds (ModuleList's own limit unless set): set before anything is listed, so that
    // a full list can be shown without a million replies.
    void setMostListedModules(int most) { deviceList = ModuleList(most); }
    // How long a search round may last under datagrams that never stop (see SearchRoundLimitMs).
    void setSearchRoundLimitMs(int ms) { searchRoundLimitMs = ms; }

signals:
    // The search request went out: round 1 for the press of "Search Device", later rounds when the system
    // dropped replies.
    void searchRoundStarted(int round);
    // No more requests for this search; lostReplies > 0 when replies were still dropped in its last round.
    void searchFinished(int rounds, quint64 lostReplies);
    // The read-back after "Configure" is over: the status bar says how it went.
    void readBackFinished();
    // "Configure" sent nothing after all: the module did not answer when asked for its current values, or the user
    // chose not to send over values changed elsewhere. The status bar says which.
    void configureAbandoned();

private slots:
    void on_pushButton_Yuyan_clicked();
    void on_pushButton_SearchDevice_clicked();
    void on_pushButton_DeviceRestart_clicked();
    void on_pushButton_FactoryReset_clicked();
    void on_pushButton_SaveConfigure_clicked();
    void on_comboBox_IpType_currentIndexChanged(int index);
    void on_comboBox_Mode_currentIndexChanged(int index);
    void on_checkBox_Random_clicked();
    void on_lineEdit_Lport_textChanged(const QString &arg1);
    void SocketRecvData();
    void on_tableWidget_DeviceList_clicked(const QModelIndex &index);

private:
    void installValidators();
    void setUpDeviceTable();
    // The parameter group and the three command buttons, which only a selected module makes usable.
    void setModuleCommandsEnabled(bool enabled);

    // Lists a module at once: its record in deviceList and its row in the table; a module listed already takes the
    // record as its newer values.
    void addDeviceRow(const DeviceRecord &record);
    // Gives the table the rows of the modules listed since it last grew; each row shows what the list holds.
    void insertListedRows();
    void clearDeviceRows();
    // A listed module's row and record take a newer reply of it.
    void updateDeviceRow(int row, const DeviceRecord &record);

    void readForm(DeviceRecord &record) const;
    void fillForm(const DeviceRecord &record);
    // The form as before any module was selected: nothing of any module on it.
    void clearForm();
    // The three line-format boxes show what the byte means; a part no item stands for gets an item of its own.
    void showLineFormat(quint8 format);
    // The line-format byte the three boxes stand for, the module's own bits kept where a box shows its own item.
    quint8 formLineFormat(const DeviceRecord &record) const;
    // Loads the module of a table row into the form and makes it the target of "Configure".
    void loadRow(int row);
    // No row is highlighted: no module is the target of "Configure".
    void unloadModule();
    // A listed module's newer reply: its row takes it, and the form too while the user has changed nothing on it.
    void takeNewerValues(int index, const DeviceRecord &record);

    void installFrameKey();
    void bindDevicePort();
    // Tells in the status bar, in the current language, that the device port could not be bound or the frame
    // key is not valid.
    void showPortStatus();
    void parseDeviceReply(QByteArray frame, QString sourceIp, int interfaceIndex);
    // Lists a module's reply, or keeps its row current; true when the module asked for has answered as needed.
    bool takeReply(const DeviceRecord &record, const QByteArray &plainFrame);
    // The search or a module query ended.
    void searchEnded();
    // The module asked for its values before "Configure", or read back after it.
    void moduleQueryFinished(const ModuleQuery::Result &result);
    // The form goes to the module once its current values are known: fields changed elsewhere that the user did not
    // edit are asked about first.
    void sendOverCurrentValues(const DeviceRecord &current);
    // Refuses, with a message, what the rule book does not let a module be sent; true when nothing is refused.
    bool acceptedBySendRules(const SendRefusal &refusal);
    // Returns whether the frame went out.
    bool sendConfigFrame(DeviceRecord record);
    // Whether the record's static address clashes with nobody, or the user wants it sent all the same.
    bool confirmAddressClash(const DeviceRecord &record);
    // What the user changed on the form since a row was clicked: every field once "Factory Reset" filled them.
    EditedFields editedFields(const DeviceRecord &record) const;
    // The form label that names a field the configuration frame cannot carry.
    QString formFieldName(ConfigField field) const;
    // The form label (or table caption) of a field by its key in the JSON form of a module.
    QString fieldLabel(const QString &key) const;
    SearchPlan searchPlan() const;

    // The status bar: what the last action (a selection, "Configure", a failed send) did, else how the last search
    // went with its notes. Kept as texts made in the language shown, so that a language switch re-translates them.
    using StatusText = std::function<QString()>;
    // Shows the texts in the status bar, whole in its tool tip where the bar is too narrow for them.
    void showStatus();
    StatusText actionStatus;
    StatusText searchStatus;
    QList<StatusText> searchNotes;
    QSet<QString> macsNoted; // MACs a note about two modules sharing them was made for
    // A search round under datagrams that never stop (a flood, a looping tool) ends this long after its request:
    // what is still queued then is taken for a moment, the rest dropped and counted, so that the search knows that
    // replies may be missing and says so. No segment's replies come near it: a module answers at once,
    // the device port queues at most DeviceEndpoint::DefaultQueueLimit datagrams, and the window lists a reply in
    // well under 0.2 ms even on a loaded 2-core machine (100,000 replies in one round in about 12 s,
    // docs/benchmark.md), so a full queue is listed in a fraction of this.
    static constexpr int SearchRoundLimitMs = 30000;
    int searchRoundLimitMs = SearchRoundLimitMs;

    // The chosen language, process-wide: true once the Chinese catalogue was chosen. Only the language
    // switch writes it, and every window's construction runs the switch once.
    static bool isChinese;

    DeviceEndpoint *udpSocket = nullptr; // port 1500, read by a thread of its own
    ModuleSearch *search = nullptr; // the search and the module queries, and every reply heard between them
    ModuleQuery *query = nullptr; // a module's values before "Configure" sends, and the read-back after
    ModuleList deviceList; // the modules listed since the last search: element i is shown in table row i + 1
    Ui::MainWindow *ui = nullptr;
    DeviceRecord currentDevice; // the selected module as the form edits it
    DeviceRecord loadedDevice; // the form as the row click left it, to tell the user's edits from what was reported
    bool formFilledByReset = false;
    // The selected module replied since its values were loaded into the form: its row holds its current values.
    bool heardSinceLoaded = false;
    DeviceRecord pendingSend; // the form as "Configure" read it, while the module is asked for its current values
    bool devicePortBound = false;
    bool frameKeyValid = false;
    QString frameKeyOrigin;
    QString frameKeyProblem;
};
